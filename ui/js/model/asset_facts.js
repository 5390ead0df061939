// What the inspector, the large viewer and compare say about one asset: the file the desktop
// actions use, file facts, applied tags, the viewer's caption and the rows compared.

import { displayValue } from './fields.js';
import { formatBytes, formatDate } from './format.js';

export { formatBytes };

/**
 * @typedef {{id?: string, path?: string | null, quarantinePath?: string | null, format?: string,
 *   role?: string, bytes?: number, mtime?: string, width?: number, height?: number}} AssetFile
 */

/**
 * The file the desktop actions use: the first with a path and no recoverable copy, else the first.
 * @param {{files?: AssetFile[]}} asset
 * @returns {AssetFile | null}
 */
export function desktopFile(asset) {
  const files = Array.isArray(asset?.files) ? asset.files : [];
  return files.find((f) => f && f.path && !f.quarantinePath) || files[0] || null;
}


/**
 * The file facts that exist, in the inspector's order.
 * @param {{files?: AssetFile[], metadata?: Record<string, any>}} asset
 * @returns {[string, string][]}
 */
export function fileFacts(asset) {
  const file = desktopFile(asset);
  const meta = asset?.metadata || {};
  /** @type {[string, string][]} */
  const facts = [];
  if (file?.format) facts.push(['Format', String(file.format)]);
  if (file && Number(file.bytes) > 0) facts.push(['Size', formatBytes(Number(file.bytes))]);
  if (file?.mtime) facts.push(['Modified', formatDate(file.mtime, { time: false })]);
  if (meta.created) facts.push(['Captured', formatDate(meta.created, { time: false })]);
  if (file && Number(file.width) > 0 && Number(file.height) > 0) {
    facts.push(['Dimensions', `${file.width} × ${file.height}`]);
  }
  if (file?.path) facts.push(['Location', String(file.path)]);
  return facts;
}

/** Applied-tag rows after "Status": [label, field]. */
export const APPLIED_TAG_ROWS = Object.freeze(/** @type {[string, string][]} */ ([
  ['Universe', 'universes'], ['Category', 'categories'], ['Product', 'productSlugs'], ['Campaign', 'campaigns'],
  ['Phase', 'phases'], ['Deliverable', 'deliverables'], ['Program', 'programs'], ['Expansion', 'expansions'],
  ['Component', 'components'], ['Game mode', 'gameModes'], ['Channel', 'channels'], ['Venue', 'venues'],
  ['Publication', 'publications'], ['Intent', 'intents'], ['Interviewee', 'interviewees'], ['Guest', 'guests'],
  ['Artists', 'artists'], ['Studios', 'studios'], ['Species', 'species'], ['Characters', 'characters'],
  ['Environment', 'environments'], ['Locations', 'locations'], ['Objects', 'objects'], ['Materials', 'materials'],
  ['Fauna', 'fauna'], ['Flora', 'flora'], ['Groups', 'groups'], ['Lore', 'lore'], ['Colors', 'colors'],
  ['Style', 'styles'], ['Technique', 'techniques'], ['Purpose', 'objectives'],
]));

/** @param {unknown} value */
function listOf(value) {
  if (Array.isArray(value)) return value.map(String).filter((v) => v.trim());
  return value === null || value === undefined || String(value).trim() === '' ? [] : [String(value)];
}

/**
 * The "Applied tags" rows: Status (work type unless Unclassified, approval unless Unreviewed),
 * then each non-empty field, values with each word capitalised. Empty when nothing applies.
 * @param {{metadata?: Record<string, any>}} asset
 * @returns {{label: string, values: string[]}[]}
 */
export function appliedTags(asset) {
  const meta = asset?.metadata || {};
  const rows = [];
  const status = [];
  if (meta.kind && meta.kind !== 'Unclassified') status.push(String(meta.kind));
  if (meta.status && meta.status !== 'Unreviewed') status.push(String(meta.status));
  if (status.length) rows.push({ label: 'Status', values: status.map(displayValue) });
  for (const [label, field] of APPLIED_TAG_ROWS) {
    const values = listOf(meta[field]);
    if (values.length) rows.push({ label, values: values.map(displayValue) });
  }
  return rows;
}

/**
 * The kind of preview the large viewer shows.
 * @param {{demo?: boolean, media?: Record<string, any>}} asset
 */
export function previewKind(asset) {
  const media = asset?.media || {};
  if (asset?.demo) return 'Abstract demo placeholder';
  if (media.video) return 'Video preview · first 30 seconds maximum';
  if (media.documentNote) return String(media.documentNote);
  if (media.preview || media.thumbnail) return 'Backup preview · credits unverified';
  return 'Preview unavailable';
}

/** What the kind "Backup preview · credits unverified" means, in plain words beside it. */
export const BACKUP_PREVIEW_NOTE = 'A viewing copy the studio service made from the file, not the original; '
  + 'the credits named here have not been checked yet.';

/**
 * Plain words on the kind of preview, where its name alone says little; else empty.
 * @param {{demo?: boolean, media?: Record<string, any>}} asset
 */
export function previewKindNote(asset) {
  return previewKind(asset) === 'Backup preview · credits unverified' ? BACKUP_PREVIEW_NOTE : '';
}

/**
 * The large viewer's caption: title · kind of preview · artists.
 * @param {{metadata?: Record<string, any>, demo?: boolean, media?: Record<string, any>}} asset
 */
export function viewerCaption(asset) {
  const meta = asset?.metadata || {};
  const artists = listOf(meta.artists);
  return `${meta.title || 'Untitled'} · ${previewKind(asset)} · ${artists.length ? artists.join(', ') : 'Uncredited'}`;
}

/**
 * The filmstrip around the current asset: from five before to seven after it.
 * @template T
 * @param {T[]} assets
 * @param {number} index
 * @returns {{start: number, items: T[]}}
 */
export function filmstrip(assets, index) {
  const start = Math.max(0, index - 5);
  return { start, items: assets.slice(start, index + 8) };
}

/** Compare rows: [label, field]. */
export const COMPARE_ROWS = Object.freeze(/** @type {[string, string][]} */ ([
  ['Concept artists / art credits', 'artists'], ['Species', 'species'], ['Characters', 'characters'],
  ['Visual treatment', 'styles'], ['Technique / medium', 'techniques'], ['Creation origin', 'creationOrigin'],
  ['Artwork approval', 'status'], ['Artwork date', 'created'], ['Quality', 'quality'],
]));

/**
 * The compared rows with each asset's value ("Not set" when empty). A row differs when the
 * assets do not all hold the same values (in any order); within it, `parts` marks each asset's
 * values that not every compared asset holds, so that only those stand out.
 * @param {{metadata?: Record<string, any>}[]} assets
 * @returns {{label: string, values: string[], parts: {text: string, differs: boolean}[][], differs: boolean}[]}
 */
export function compareRows(assets) {
  const key = (/** @type {string} */ v) => v.trim().toLowerCase();
  return COMPARE_ROWS.map(([label, field]) => {
    const lists = assets.map((a) => listOf(field === 'created' ? formatDate(a?.metadata?.created, { time: false }) : a?.metadata?.[field]));
    const held = lists.map((list) => new Set(list.map(key)));
    const everywhere = (/** @type {string} */ k) => held.every((set) => set.has(k));
    const parts = lists.map((list, i) => (list.length
      ? list.map((text) => ({ text, differs: !everywhere(key(text)) }))
      : [{ text: 'Not set', differs: held.some((set, j) => j !== i && set.size > 0) }]));
    const differs = parts.some((own) => own.some((part) => part.differs));
    return { label, values: parts.map((own) => own.map((part) => part.text).join(', ')), parts, differs };
  });
}

/** Zoom limits shared by the large viewer and compare. */
export const ZOOM = Object.freeze({ min: 1, max: 4, step: 0.1 });

/**
 * A zoom level clamped to the range and rounded to its step.
 * @param {number} value
 */
export function clampZoom(value) {
  const n = Number.isFinite(value) ? value : ZOOM.min;
  return Math.round(Math.min(ZOOM.max, Math.max(ZOOM.min, n)) * 10) / 10;
}
