// How numbers, sizes and times read on the page, in one place.

/** A count with thousands separators. @param {unknown} n */
export const formatCount = (n) => Number(n || 0).toLocaleString('en-US');

/**
 * A count with its noun, singular for one: "1 record", "1,200 records".
 * @param {number} n @param {string} one @param {string} [many] the plural when not `one` + "s"
 */
export const countOf = (n, one, many = `${one}s`) => `${formatCount(n)} ${Number(n) === 1 ? one : many}`;

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

/**
 * A size in powers of 1024: whole bytes, one decimal above.
 * @param {number} bytes
 */
export function formatBytes(bytes) {
  let value = Math.max(0, Number(bytes) || 0);
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${Math.round(value)} B` : `${value.toFixed(1)} ${UNITS[unit]}`;
}

/** A size in MiB with two decimals. @param {number} bytes */
export function mib(bytes) {
  return `${(bytes / 1048576).toFixed(2)} MiB`;
}

/** A server time as the reader's local date and time; the text itself when it is no time. @param {string} iso */
export function localDateTime(iso) {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString();
}

/** A server time in the reader's locale; "Not yet" when there is none. @param {string | null | undefined} iso */
export function localTime(iso) {
  return iso ? localDateTime(iso) : 'Not yet';
}
