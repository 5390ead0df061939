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

const DAY = new Intl.DateTimeFormat('en-US', { year: 'numeric', month: 'short', day: 'numeric' });
const DAY_AND_TIME = new Intl.DateTimeFormat('en-US', { year: 'numeric', month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
const CALENDAR_DATE = /^(\d{4})-(\d\d)-(\d\d)$/;

/**
 * A date as every place on the page shows one: "Mar 5, 2025", and with its time of day
 * ("Mar 5, 2025, 2:07 PM") for a moment in time unless `time` is false. A calendar date
 * ("2025-03-05", an artwork date) is that day wherever the reader is; a moment is shown in the
 * reader's time zone. A text that is no date is shown as it is.
 * @param {unknown} value an ISO date or time, or a `Date`
 * @param {{time?: boolean}} [options]
 */
export function formatDate(value, { time = true } = {}) {
  if (value === null || value === undefined || value === '') return '';
  const calendar = typeof value === 'string' ? CALENDAR_DATE.exec(value.trim()) : null;
  if (calendar) {
    const day = new Date(Number(calendar[1]), Number(calendar[2]) - 1, Number(calendar[3]));
    return day.getDate() === Number(calendar[3]) ? DAY.format(day) : String(value);
  }
  const date = value instanceof Date ? value : new Date(String(value));
  if (Number.isNaN(date.getTime())) return String(value);
  // Newer ICU sets a narrow no-break space before AM/PM; one plain space reads the same everywhere.
  return (time ? DAY_AND_TIME : DAY).format(date).replace(/\u202f/g, ' ');
}

/** A server time as `formatDate` shows it; "Not yet" when there is none. @param {string | null | undefined} iso */
export function localTime(iso) {
  return iso ? formatDate(iso) : 'Not yet';
}
