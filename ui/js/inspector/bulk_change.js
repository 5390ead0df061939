// The metadata editor's fields and the change it sends: one asset or up to 500 in one atomic edit.

import { ENUMS, fieldLabel } from '../model/fields.js';

export const EDIT_MAX = 500;
export const EMPTY_CHANGE = 'Choose at least one field to apply.';

/**
 * @typedef {'list' | 'enum' | 'text' | 'notes' | 'completion' | 'date' | 'url'} EditorFieldType
 * @typedef {{key: string, label: string, type: EditorFieldType, values?: readonly string[], more: boolean}} EditorField
 * @typedef {'add' | 'remove' | 'replace'} ListMode
 * @typedef {{id: string, version: number, metadata?: Record<string, any>}} EditedAsset
 */

/** Shown first, in this order. */
const FIRST = ['title', 'kind', 'species', 'characters', 'artists', 'styles', 'creationOrigin', 'status'];
/** Under "More metadata fields", in the order of the catalog's labels. */
const MORE = ['locations', 'fauna', 'flora', 'objects', 'materials', 'groups', 'lore', 'environments', 'colors',
  'objectives', 'studios', 'projects', 'products', 'techniques', 'platforms', 'tags', 'completion', 'created',
  'milestone', 'milestoneRelation', 'applicability', 'quality', 'performance', 'evidence', 'notes'];

/** @param {string} key @returns {EditorFieldType} */
function typeOf(key) {
  if (key in ENUMS) return 'enum';
  if (key === 'title' || key === 'milestone') return 'text';
  if (key === 'notes') return 'notes';
  if (key === 'completion') return 'completion';
  if (key === 'created') return 'date';
  if (key === 'evidence') return 'url';
  return 'list';
}

/** @type {readonly EditorField[]} */
export const EDITOR_FIELDS = Object.freeze([...FIRST, ...MORE].map((key) => Object.freeze({
  key,
  label: fieldLabel(key),
  type: typeOf(key),
  ...(key in ENUMS ? { values: /** @type {Record<string, readonly string[]>} */ (ENUMS)[key] } : {}),
  more: MORE.includes(key),
})));

export const LIST_MODES = Object.freeze(/** @type {[ListMode, string][]} */ ([
  ['add', 'Add · retain existing values'],
  ['remove', 'Remove selected values'],
  ['replace', 'Replace all values'],
]));

/**
 * A field's current value as the form shows it.
 * @param {EditorField} field
 * @param {unknown} value
 */
export function formText(field, value) {
  if (value === null || value === undefined) return '';
  if (Array.isArray(value)) return value.map(String).join(', ');
  return String(value);
}

/**
 * The value a field starts with: the shared value when every edited asset agrees, else empty.
 * @param {EditorField} field
 * @param {EditedAsset[]} assets
 */
export function sharedText(field, assets) {
  const texts = new Set(assets.map((a) => formText(field, a.metadata?.[field.key])));
  return texts.size === 1 ? [...texts][0] : '';
}

/**
 * What the form's text means for the server.
 * @param {EditorField} field
 * @param {string} text
 * @returns {string[] | string | number | null}
 */
export function parseField(field, text) {
  if (field.type === 'list') return String(text).split(',').map((s) => s.trim()).filter(Boolean);
  if (field.type === 'completion') {
    const trimmed = String(text).trim();
    if (!trimmed) return null;
    const n = Number(trimmed);
    if (!Number.isInteger(n) || n < 0 || n > 100) throw new Error(unreadableMessage(field));
    return n;
  }
  return String(text);
}

/**
 * What the editor says of a value it cannot read.
 * @param {EditorField} field
 */
export function unreadableMessage(field) {
  if (field.type === 'completion') return `${field.label} must be a whole number from 0 to 100.`;
  if (field.type === 'date') return `${field.label} must be a date.`;
  return `${field.label} cannot be read.`;
}

/** @param {unknown} a @param {unknown} b */
function same(a, b) {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}

/**
 * The current value of a field in the shape `parseField` gives, for comparing.
 * @param {EditorField} field
 * @param {unknown} value
 */
function current(field, value) {
  if (field.type === 'list') return parseField(field, formText(field, value));
  if (field.type === 'completion') return value === null || value === undefined || value === '' ? null : Number(value);
  return value === null || value === undefined ? '' : String(value);
}

/**
 * Builds the editor's request. One asset: every field, leaving out those equal to its current
 * value, list mode "replace". Several: only the ticked fields, with the chosen list mode.
 * Throws with the message to show when nothing would change or a value is invalid.
 * @param {object} input
 * @param {EditedAsset[]} input.assets with the versions they were loaded with
 * @param {Record<string, string>} input.values the form's texts by field
 * @param {Set<string> | string[]} [input.ticked] fields to change (several assets)
 * @param {ListMode} [input.listMode]
 * @returns {{items: {id: string, version: number}[], patch: Record<string, any>, listMode: ListMode}}
 */
export function buildBulkChange({ assets, values, ticked = [], listMode = 'add' }) {
  if (!assets.length) throw new Error('Select at least one asset to edit.');
  if (assets.length > EDIT_MAX) throw new Error(`Select up to ${EDIT_MAX} images per atomic edit.`);
  const single = assets.length === 1;
  const chosen = new Set(ticked);
  /** @type {Record<string, any>} */
  const patch = {};
  for (const field of EDITOR_FIELDS) {
    if (!single && !chosen.has(field.key)) continue;
    if (!(field.key in values)) continue;
    const value = parseField(field, values[field.key]);
    if (single && same(value, current(field, assets[0].metadata?.[field.key]))) continue;
    patch[field.key] = value;
  }
  if (!Object.keys(patch).length) throw new Error(EMPTY_CHANGE);
  return {
    items: assets.map((a) => ({ id: String(a.id), version: Number(a.version) })),
    patch,
    listMode: single ? 'replace' : listMode,
  };
}

/**
 * The message after a successful save.
 * @param {number} count
 */
export function savedMessage(count) {
  return `Saved metadata for ${count} asset${count === 1 ? '' : 's'}.`;
}
