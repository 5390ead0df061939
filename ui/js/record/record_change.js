// The image record's state and the change its save sends.

import { ENUMS } from '../model/fields.js';
import { RECORD_FIELDS, sectionTitle, termKey } from '../model/vocabulary.js';

export const SAVED_MESSAGE = 'Image record saved using canonical studio tags.';
export const END_MESSAGE = 'You reached the end of the loaded results.';
export const ORIGINS = Object.freeze(['AI', '100% human', 'Human + AI']);
export const COUNT_MAX = 10000;

/**
 * @typedef {object} RecordState
 * @property {Record<string, string[]>} values chosen terms per tag field
 * @property {Record<string, number | null>} counts subject count per chosen species (null: unknown)
 * @property {string} kind
 * @property {string} origin
 * @property {string} summary
 * @property {string[]} reviewedFields
 */

/** @param {unknown} v @returns {string[]} */
function list(v) {
  return Array.isArray(v) ? v.map(String) : [];
}

/**
 * The record's state as loaded from the asset.
 * @param {{metadata?: Record<string, any>}} asset
 * @returns {RecordState}
 */
export function recordState(asset) {
  const meta = asset.metadata || {};
  /** @type {Record<string, string[]>} */
  const values = {};
  for (const field of RECORD_FIELDS) values[field] = list(meta[field]);
  /** @type {Record<string, number | null>} */
  const counts = {};
  for (const s of Array.isArray(meta.subjects) ? meta.subjects : []) {
    if (s && s.species && Number.isInteger(s.count)) counts[String(s.species)] = s.count;
  }
  return {
    values,
    counts,
    kind: String(meta.kind || ENUMS.kind[0]),
    origin: String(meta.creationOrigin || ''),
    summary: String(meta.sceneSummary || ''),
    reviewedFields: list(meta.reviewedFields),
  };
}

/** @param {string[]} a @param {string[]} b */
function sameSet(a, b) {
  const ka = new Set(a.map(termKey));
  const kb = new Set(b.map(termKey));
  return ka.size === kb.size && [...ka].every((k) => kb.has(k));
}

/**
 * The subject counts to send: chosen species with a known count.
 * @param {RecordState} state
 */
export function subjectsOf(state) {
  return (state.values.species || [])
    .filter((s) => Number.isInteger(state.counts[s]))
    .map((species) => ({ species, count: /** @type {number} */ (state.counts[species]) }));
}

/** @param {{species: string, count: number}[]} list */
function subjectsKey(list) {
  return JSON.stringify(list.map((s) => [termKey(s.species), s.count]).sort());
}

/**
 * The record's state with a draft's parts laid over it; parts the draft lacks or holds in
 * another shape keep the record's values.
 * @param {RecordState} base
 * @param {import('./drafts.js').Draft} draft
 * @returns {RecordState}
 */
export function withDraft(base, draft) {
  const values = { ...base.values };
  for (const [field, list] of Object.entries(draft.values || {})) {
    if (field in values && Array.isArray(list)) values[field] = list.map(String);
  }
  return {
    values,
    counts: draft.counts && typeof draft.counts === 'object' ? { ...draft.counts } : base.counts,
    kind: typeof draft.kind === 'string' ? draft.kind : base.kind,
    origin: typeof draft.origin === 'string' ? draft.origin : base.origin,
    summary: typeof draft.summary === 'string' ? draft.summary : base.summary,
    reviewedFields: Array.isArray(draft.reviewedFields) ? draft.reviewedFields.map(String) : base.reviewedFields,
  };
}

/**
 * The change a save sends: every part that differs from the asset's current value.
 * @param {{metadata?: Record<string, any>}} asset
 * @param {RecordState} state
 * @returns {Record<string, any>} empty when nothing changed
 */
export function buildRecordChange(asset, state) {
  const loaded = recordState(asset);
  /** @type {Record<string, any>} */
  const patch = {};
  for (const field of RECORD_FIELDS) {
    const next = state.values[field] || [];
    if (!sameSet(next, loaded.values[field])) patch[field] = next;
  }
  const subjects = subjectsOf(state);
  const currentSubjects = Array.isArray(asset.metadata?.subjects) ? asset.metadata.subjects : [];
  if (subjectsKey(subjects) !== subjectsKey(currentSubjects)) patch.subjects = subjects;
  if (state.kind !== loaded.kind) patch.kind = state.kind;
  if (!sameSet(state.reviewedFields, loaded.reviewedFields)) patch.reviewedFields = state.reviewedFields;
  if (state.origin !== loaded.origin) patch.creationOrigin = state.origin;
  const summary = state.summary.trim();
  if (summary !== loaded.summary) patch.sceneSummary = summary;
  return patch;
}

/**
 * A typed add-box entry that a save must not silently drop.
 * @param {Record<string, string>} typed
 * @returns {string | null} the message, or null when every add box is empty
 */
export function pendingEntryProblem(typed) {
  for (const field of RECORD_FIELDS) {
    if (String(typed[field] || '').trim()) {
      return `Confirm or clear the typed ${sectionTitle(field).toLowerCase()} entry before saving.`;
    }
  }
  return null;
}

/**
 * A subject count as typed: a whole number from 1 to 10000, or null for unknown.
 * @param {string} text
 */
export function parseCount(text) {
  const n = Number(String(text).trim());
  return String(text).trim() && Number.isInteger(n) && n >= 1 && n <= COUNT_MAX ? n : null;
}

/**
 * What a key press does while the record is open and no field has focus: h, m, i choose the
 * origin; 1–9 the work type at that position.
 * @param {{key: string, ctrlKey?: boolean, altKey?: boolean, metaKey?: boolean}} event
 * @returns {{origin: string} | {kind: string} | null}
 */
export function recordShortcut(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return null;
  const key = event.key.toLowerCase();
  if (key === 'h') return { origin: '100% human' };
  if (key === 'm') return { origin: 'Human + AI' };
  if (key === 'i') return { origin: 'AI' };
  if (/^[1-9]$/.test(event.key)) {
    const kind = ENUMS.kind[Number(event.key) - 1];
    return kind ? { kind } : null;
  }
  return null;
}
