// The export basket's rules, free of the page: when a save must give way to another window,
// how many items each kind of delivery takes, what the selection check counts, and the texts
// the basket shows.

import { countOf, formatCount } from '../model/format.js';

export const CONFLICT_MESSAGE = 'Your basket changed on another window. It has been reloaded; repeat your last change.';
export const UNAVAILABLE_TITLE = 'Unavailable artwork';
export const RECEIPT_TITLE = 'Delivery receipt · exact sources and output sizes';
export const OLD_BASKET_KEY = 'zavo-export-basket:';
export const BASKET_MAX = 1000;
export const IMPORT_MAX = 100;
export const ZIP_LIMIT = Object.freeze({ min: 1, max: 100 });
export const PDF_LIMIT = Object.freeze({ min: 1, max: 10 });
export const REFRESH_MS = 2000;

export const PREVIEW_FORMATS = Object.freeze(['jpeg', 'webp', 'png']);
export const LONGEST_EDGES = Object.freeze([1280, 1600, 2000]);
export const TARGET_MB = Object.freeze({ min: 0.1, max: 10, step: 0.1, initial: 2 });

/** @typedef {{format: string, longestEdge: number, targetMb: number, contactSheet: boolean}} ExportSettings */

/** @returns {ExportSettings} */
export function defaultSettings() {
  return { format: 'jpeg', longestEdge: 2000, targetMb: TARGET_MB.initial, contactSheet: false };
}

/**
 * A target size within 0.1 to 10 MB in steps of 0.1; anything unreadable is the default.
 * @param {unknown} value
 */
export function clampTarget(value) {
  const n = Number(value);
  if (value === '' || value === null || !Number.isFinite(n)) return TARGET_MB.initial;
  return Math.round(Math.min(TARGET_MB.max, Math.max(TARGET_MB.min, n)) * 10) / 10;
}

/**
 * @param {readonly string[]} a
 * @param {readonly string[]} b
 */
export function sameList(a, b) {
  return a.length === b.length && a.every((id, i) => id === b[i]);
}

/**
 * Whether a save must stop: the stored state moved on since this page's last save (its version
 * differs) and its basket is not the one this page saved, so another window changed it. A
 * version moved on by other preferences alone (card size, workspace) does not count.
 * @param {{version: number, basket: string[]}} stored what the server holds now
 * @param {{version: number, basket: string[]}} lastSaved what this page saved (or loaded) last
 */
export function basketConflict(stored, lastSaved) {
  return stored.version !== lastSaved.version && !sameList(stored.basket, lastSaved.basket);
}

/** @param {number} n @param {string} word */
export function plural(n, word) {
  return countOf(n, word);
}

/** "Add to basket"'s message. @param {number} size the basket's size after adding */
export function addedMessage(size) {
  return `${plural(size, 'image')} in your export basket.`;
}

/**
 * The line when added assets found no room: the limit, then what the basket holds.
 * @param {number} size the basket's size after adding what fitted
 */
export function fullMessage(size) {
  return `Your basket holds at most ${BASKET_MAX.toLocaleString('en-US')} images. ${addedMessage(size)}`;
}

/** Which delivery buttons the basket's size allows. @param {number} n */
export function exportLimits(n) {
  return {
    zip: n >= ZIP_LIMIT.min && n <= ZIP_LIMIT.max,
    pdf: n >= PDF_LIMIT.min && n <= PDF_LIMIT.max,
  };
}

/** @typedef {import('../vault/vault.js').CheckedRecord} CheckedRecord */

/**
 * Whether the selection check flags a record: missing, no artists, not "Approved", or its
 * source changed.
 * @param {CheckedRecord} record
 */
export function needsReview(record) {
  return record.missing || !record.artists.length || record.status !== 'Approved'
    || record.sourceState?.state === 'changed';
}

/**
 * One line of the selection check.
 * @param {CheckedRecord} record
 * @param {string} title the basket's title for it, when the record has none
 */
export function checkLine(record, title) {
  const name = record.title || title || UNAVAILABLE_TITLE;
  if (record.missing) return `${name}: unavailable`;
  const artists = record.artists.length ? record.artists.join(', ') : 'No recorded artist';
  const state = record.sourceState?.state ? ` · source ${record.sourceState.state}` : '';
  return `${name}: ${artists} · ${record.status || 'Unreviewed'}${state}`;
}

/** Every record's original paths, one per line, lines ended by CR LF. @param {CheckedRecord[]} records */
export function pathsText(records) {
  return records.flatMap((r) => r.paths).filter(Boolean).map((p) => `${p}\r\n`).join('');
}

const MODE_LABELS = /** @type {Record<string, string>} */ ({
  preview: 'Converted previews', pdf: 'Optimized PDFs', original: 'Originals',
});

/** @typedef {import('../vault/vault.js').ExportJob} ExportJob */

/** A job's heading; a PDF job's says which files it delivered without optimizing them. @param {ExportJob} job */
export function jobLine(job) {
  return `${plural(job.count, 'image')} · ${MODE_LABELS[job.mode] || job.mode} · ${job.state}${unoptimized(job)}`;
}

/**
 * What a PDF job's receipt delivered as it was: files that are not PDFs, and PDFs that no
 * optimization made smaller. Empty when every file was optimized (or the job has no receipt yet).
 * @param {ExportJob} job
 */
function unoptimized(job) {
  if (job.mode !== 'pdf' || !job.receipt) return '';
  const statuses = job.receipt.files.map((f) => f.pdfOptimization?.status);
  const notPdf = statuses.filter((status) => status === 'not a PDF').length;
  const kept = statuses.filter((status) => status === 'kept').length;
  const parts = [
    notPdf ? `${formatCount(notPdf)} not ${notPdf === 1 ? 'a PDF' : 'PDFs'}` : '',
    kept ? `${formatCount(kept)} already at ${kept === 1 ? 'its' : 'their'} smallest` : '',
  ].filter(Boolean);
  return parts.length ? ` · not optimized: ${parts.join(', ')}` : '';
}

/** Whether an original's path names a PDF. @param {string} path */
const isPdfPath = (path) => /\.pdf$/i.test(path);

/**
 * Why "Optimize PDFs into ZIP" has nothing to do: every basket record is known and none of their
 * originals is a PDF. Empty when one is, or when the check cannot tell (the server then decides).
 * @param {string[]} ids the basket's ids
 * @param {CheckedRecord[]} records the selection check of those ids
 */
export function pdfRefusal(ids, records) {
  const known = new Map(records.filter((r) => !r.missing && r.paths.length).map((r) => [r.id, r]));
  if (!ids.length || ids.some((id) => !known.has(id))) return '';
  if (ids.some((id) => known.get(id)?.paths.some(isPdfPath))) return '';
  return ids.length === 1
    ? 'The image in your basket is not a PDF, so there is nothing to optimize. “Create originals ZIP” delivers it as it is.'
    : `None of the ${formatCount(ids.length)} images in your basket is a PDF, so there is nothing to optimize. “Create originals ZIP” delivers them as they are.`;
}

/**
 * The message line's words for a job that finished.
 * @param {ExportJob} job
 */
export function finishedMessage(job) {
  const what = `${plural(job.count, 'image')} · ${MODE_LABELS[job.mode] || job.mode}`;
  return job.state === 'failed'
    ? `Export failed (${what})${job.error ? `: ${job.error}` : '.'}`
    : `Export ready (${what}${unoptimized(job)}). Download it from Deliver.`;
}

/** Bytes as MB with two decimals, MB being 1,048,576 bytes as every size on the page reads. @param {number} bytes */
export function megabytes(bytes) {
  return `${(bytes / 1048576).toFixed(2)} MB`;
}

/** Whether any job still changes by itself. @param {ExportJob[]} jobs */
export function anyPending(jobs) {
  return jobs.some((j) => j.state === 'queued' || j.state === 'building' || j.state === 'cancelling');
}

/** Which actions a job offers. @param {ExportJob} job @param {boolean} studioUser */
export function jobActions(job, studioUser) {
  return {
    cancel: job.state === 'queued' || job.state === 'building',
    download: !!job.url,
    open: !studioUser && job.state === 'ready',
    remove: job.state === 'ready' || job.state === 'failed' || job.state === 'cancelled',
  };
}

/** "Add to basket" of a named selection. @param {number} changed @param {number} missing */
export function selectionAddedMessage(changed, missing) {
  return `Added selection · ${changed} changed, ${missing} unavailable.`;
}

/**
 * The ids of a basket an older page kept in local storage: a list of ids, a list of records
 * with ids, or an object keyed by id. Anything else holds nothing.
 * @param {string | null} stored
 * @returns {string[]}
 */
export function oldBasketIds(stored) {
  if (!stored) return [];
  let value;
  try {
    value = JSON.parse(stored);
  } catch {
    return [];
  }
  const ids = Array.isArray(value) ? value.map((v) => (v && typeof v === 'object' ? v.id : v))
    : value && typeof value === 'object' ? Object.keys(value) : [];
  return [...new Set(ids.filter((id) => typeof id === 'string' && id))];
}

/** The import offer's text. @param {number} n */
export function importLabel(n) {
  return `Import ${n.toLocaleString('en-US')} items from this browser’s old basket`;
}
