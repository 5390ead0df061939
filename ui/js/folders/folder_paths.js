// The folder browser's paths and texts: which root holds a folder, its parent, the breadcrumb,
// and which files get a preview tile.

/** @typedef {{name: string, path: string}} BrowseRoot */

/** Extensions (lower case) whose files show a preview in the folder browser. */
export const PREVIEWABLE = Object.freeze([
  'jpg', 'jpeg', 'png', 'webp', 'gif', 'bmp', 'tif', 'tiff', 'svg', 'psd', 'psb', 'pdf',
  'ai', 'eps', 'indd', 'tga', 'avif', 'ico', 'mp4', 'mov', 'mkv', 'webm', 'avi',
]);

/** @param {string} name */
export function isPreviewable(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 && PREVIEWABLE.includes(name.slice(dot + 1).toLowerCase());
}

/** A file's full path: the listing's path, "/", and the name. @param {string} folder @param {string} name */
export function joinPath(folder, name) {
  return `${folder.replace(/\/+$/, '')}/${name}`;
}

/**
 * The root that holds `path` (the longest one when roots nest), or null.
 * @param {string} path
 * @param {BrowseRoot[]} roots
 */
export function rootOf(path, roots) {
  let best = /** @type {BrowseRoot | null} */ (null);
  for (const root of roots) {
    const base = root.path.replace(/\/+$/, '');
    const inside = path === root.path || path === base || base === '' || path.startsWith(`${base}/`);
    if (inside && (!best || root.path.length > best.path.length)) best = root;
  }
  return best;
}

/**
 * The folder above `path` while it lies within the root, else null (back to the list of roots).
 * @param {string} path
 * @param {BrowseRoot[]} roots
 */
export function parentOf(path, roots) {
  const root = rootOf(path, roots);
  if (!root || path.replace(/\/+$/, '') === root.path.replace(/\/+$/, '')) return null;
  const cut = path.replace(/\/+$/, '').lastIndexOf('/');
  const parent = cut <= 0 ? '/' : path.slice(0, cut);
  return rootOf(parent, roots) === root ? parent : null;
}

/**
 * The breadcrumb of a folder: "Folders" (the list of roots, path null), the root's name, then
 * each further path segment; every part names the folder it opens.
 * @param {string} path
 * @param {BrowseRoot[]} roots
 * @returns {{label: string, path: string | null}[]}
 */
export function breadcrumb(path, roots) {
  /** @type {{label: string, path: string | null}[]} */
  const parts = [{ label: 'Folders', path: null }];
  const root = rootOf(path, roots);
  if (!root) return parts;
  parts.push({ label: root.name, path: root.path });
  const rest = path.slice(root.path.replace(/\/+$/, '').length).split('/').filter(Boolean);
  let at = root.path.replace(/\/+$/, '');
  for (const segment of rest) {
    at = `${at}/${segment}`;
    parts.push({ label: segment, path: at });
  }
  return parts;
}

/** "{n} items" and, for a listing, " · {ms} ms". @param {number} count @param {number} ms */
export function itemsLabel(count, ms) {
  return `${count} items · ${Math.round(ms)} ms`;
}

/** @param {number} count */
export function rootsLabel(count) {
  return `${count} ${count === 1 ? 'root' : 'roots'}`;
}

/**
 * What tagging files came to: the distinct ingested asset ids, or the error to fail with.
 * @param {{assetId: string, error: string}[]} answers
 * @returns {{ids: string[], error: string}}
 */
export function ingestOutcome(answers) {
  const ids = [...new Set(answers.map((a) => a.assetId).filter(Boolean))];
  if (ids.length) return { ids, error: '' };
  return { ids, error: answers.find((a) => a.error)?.error || 'nothing ingested' };
}
