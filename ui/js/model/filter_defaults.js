// The filters' defaults, in one place: what the page starts with, and which scopes back and
// forward assume for an address that names none.

/** @typedef {import('./vault_search.js').Filters} Filters */

/** Filters at start, overlaid by the address: artwork, video and documents; previews on demand. */
export const START_FILTERS = Object.freeze({ visual: 'true', preview: 'all' });

/** Scopes that going back or forward assumes when the address gives none: all files, previews on demand. */
export const RESTORED_SCOPES = Object.freeze({ visual: 'false', preview: 'all' });

/**
 * The library and preview scopes of filters, which views and "clear all" keep.
 * @param {Record<string, unknown>} filters
 * @returns {{visual: string, preview: string}}
 */
export function scopes(filters) {
  return {
    visual: String(filters.visual || START_FILTERS.visual),
    preview: String(filters.preview || START_FILTERS.preview),
  };
}
