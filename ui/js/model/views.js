// The library's built-in views: the filters each sets and the title it shows.

import { scopes } from './filter_defaults.js';

/** The studio's shared curated favourites, by team member. */
export const CURATED_LISTS = Object.freeze(['Ines Calder', 'Ravi Okafor', 'Tomasz Wren']);
export const COLLECTION_NAME_MAX = 100;

/**
 * The filters of a built-in view.
 * @param {string} view
 * @param {Record<string, any>} filters the current filters
 */
export function viewFilters(view, filters) {
  const scope = scopes(filters);
  switch (view) {
    case 'review': return { ...scope, status: 'In review' };
    case 'approved': return { ...scope, status: 'Approved' };
    case 'favorites': return { visual: 'false', preview: 'all', favoriteList: 'me' };
    default: return scope;
  }
}

export const VIEW_TITLES = { all: 'All assets', review: 'Review queue', approved: 'Approved', favorites: '★ My favorites' };
