// The page's filter codec: one flat map of filters, written into the address, sent to the
// catalog query, stored in saved searches and read back from links. Frozen and shared.

/** @typedef {Record<string, string | string[]>} Filters */

/** The keys that hold lists of values, in their display order. */
const fields = Object.freeze([
  'favoritedBy', 'universes', 'categories', 'productSlugs', 'campaigns', 'phases', 'deliverables',
  'programs', 'expansions', 'components', 'gameModes', 'channels', 'venues', 'publications',
  'intents', 'interviewees', 'guests', 'locations', 'fauna', 'flora', 'objects', 'materials',
  'groups', 'lore', 'species', 'environments', 'characters', 'colors', 'styles', 'objectives',
  'artists', 'studios', 'projects', 'products', 'techniques', 'platforms', 'tags', 'kind',
]);
const multiValue = new Set(fields);

/**
 * The values of one filter as a list of distinct, non-empty texts (first occurrence wins).
 * @param {unknown} v
 * @returns {string[]}
 */
function values(v) {
  const list = Array.isArray(v) ? v : v === '' || v === null || v === undefined ? [] : [v];
  /** @type {string[]} */
  const out = [];
  for (const item of list) {
    if (typeof item !== 'string' && typeof item !== 'number' && typeof item !== 'boolean') continue;
    const text = String(item);
    if (text && !out.includes(text)) out.push(text);
  }
  return out;
}

/**
 * Reads filters from a query string. A multi-value key given more than once becomes a list;
 * any other key takes its last value. Empty values count as none, so "species=A&species="
 * keeps A. Lists imply "tagMatch" "all" unless it is given.
 * @param {string} query
 * @returns {Filters}
 */
function parse(query) {
  const search = new URLSearchParams(query || '');
  /** @type {Filters} */
  const filters = {};
  let anyList = false;
  for (const key of new Set(search.keys())) {
    const given = values(search.getAll(key));
    if (multiValue.has(key) && given.length > 1) {
      filters[key] = given;
      anyList = true;
      continue;
    }
    const all = search.getAll(key).filter(Boolean);
    filters[key] = all.length ? all[all.length - 1] : '';
  }
  if (!('tagMatch' in filters) && anyList) filters.tagMatch = 'all';
  return filters;
}

/**
 * Writes filters as a query string, one entry per value, so commas and spaces survive.
 * @param {Record<string, unknown>} filters
 * @returns {string}
 */
function params(filters) {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(filters || {})) {
    for (const text of values(value)) search.append(key, text);
  }
  return search.toString();
}

/**
 * Adds the value to the key's values when absent, removes it when present.
 * One remaining value is kept as a text; none removes the key. A key that holds one value (the
 * file format, for instance) takes the new value in place of the one it had, since the server
 * would keep only one of them.
 * @param {Filters} filters
 * @param {string} key
 * @param {string} value
 * @returns {Filters}
 */
function toggle(filters, key, value) {
  const list = values(filters[key]);
  const text = String(value);
  const at = list.indexOf(text);
  if (at >= 0) list.splice(at, 1);
  else if (multiValue.has(key)) list.push(text);
  else list.splice(0, list.length, text);
  const next = { ...filters };
  if (list.length === 0) delete next[key];
  else next[key] = list.length === 1 ? list[0] : list;
  return next;
}

export const VaultSearch = Object.freeze({ fields, values, parse, params, toggle });
