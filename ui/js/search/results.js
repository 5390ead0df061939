// Around the results grid: the result label, "Load more images", the empty note and the source
// banner. The cards are the grid's (grid.js).

import { formatCount, countOf } from '../model/format.js';
import { FAVORITE_KEYS, SCOPE_KEYS } from '../model/fields.js';
import { VaultSearch } from '../model/vault_search.js';
import { EVENTS } from '../core/events.js';

/** @typedef {import('../vault/vault.js').Asset} Asset */


/**
 * The source banner's text, or null when there is none.
 * @param {{source: any, total: number} | null} answer
 * @param {Asset[]} assets
 * @param {boolean} [shared] whether the studio runs as a shared service with team sign-in
 */
export function sourceBannerText(answer, assets, shared = false) {
  const source = answer?.source;
  if (!source || assets.some((a) => a.demo)) return null;
  const files = Number(source.selected ?? source.files ?? answer.total ?? 0);
  // A search that found nothing has no files to speak of; the empty note says so.
  if (!files) return null;
  /** @type {string[]} */
  const roots = Array.isArray(source.roots) ? source.roots.map(String) : source.root ? [String(source.root)] : [];
  // The lead names the kind of service, as the studio status does.
  const label = shared ? 'Shared service · Google Workspace sign-in'
    : roots.some((root) => root.startsWith('\\\\')) ? 'NAS INDEXING' : 'LOCAL BACKUP PILOT';
  const where = roots.length === 1 ? ` from ${roots[0]}` : ' across configured source folders';
  return { label, text: `${countOf(files, 'file record')}${where}. Originals unchanged; suggested tags await review.` };
}

/** Whether only favourite and scope keys are set. @param {Record<string, any>} filters */
export function onlyFavorites(filters) {
  const keys = Object.keys(filters).filter((k) => VaultSearch.values(filters[k]).length && k !== 'sort' && k !== 'tagMatch');
  return keys.some((k) => FAVORITE_KEYS.has(k)) && keys.every((k) => FAVORITE_KEYS.has(k) || SCOPE_KEYS.has(k));
}

/**
 * Where a search inside a favourites view looks, for the result label: only in the person's own
 * favourites, a favourites list or a team member's picks. Empty outside a favourites view, and
 * for the view itself when nothing narrows it.
 * @param {Record<string, any>} filters
 */
export function favoritesScope(filters) {
  const has = (/** @type {string} */ key) => VaultSearch.values(filters[key]).length > 0;
  if (![...FAVORITE_KEYS].some(has) || onlyFavorites(filters)) return '';
  if (filters.favoriteList === 'me' || (has('starred') && !has('favoriteList'))) return ' in your favorites only';
  if (has('favoriteList')) return ' in this favorites list only';
  return ` in ${VaultSearch.values(filters.favoritedBy).join(', ')}’s favorites only`;
}

/**
 * @param {object} parts
 * @param {HTMLElement} parts.label
 * @param {HTMLButtonElement} parts.loadMore
 * @param {HTMLElement} parts.empty
 * @param {HTMLElement} parts.banner
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('./catalog.js').Catalog} deps.catalog
 * @param {() => void} deps.clearAll resets the filters to the scopes only
 */
export function mountResults({ label, loadMore, empty, banner }, { store, catalog, clearAll }) {
  const doc = label.ownerDocument;

  store.on(EVENTS.loading, ({ label: text }) => {
    label.textContent = text;
  });

  store.on(EVENTS.loadingMore, (busy) => {
    loadMore.disabled = !!busy;
    loadMore.textContent = busy ? 'Loading more…' : 'Load more images';
  });

  store.on(EVENTS.results, () => {
    const { catalog: answer, filters } = store.state;
    const loaded = store.state.assets.length;
    const matching = answer?.matched ?? 0;
    label.textContent = `${formatCount(loaded)} loaded · ${formatCount(matching)} matching assets${favoritesScope(filters)}`;
    loadMore.hidden = !answer?.hasMore;
    renderEmpty(loaded, filters);
    renderBanner(answer);
  });

  /**
   * @param {number} loaded
   * @param {Record<string, any>} filters
   */
  function renderEmpty(loaded, filters) {
    empty.hidden = loaded > 0;
    if (loaded > 0) return;
    const heading = doc.createElement('h2');
    const note = doc.createElement('p');
    if (onlyFavorites(filters)) {
      heading.textContent = 'No favorites in this list yet';
      note.textContent = 'Click Favorites again to browse all artworks. Use the star on an image to add it to your own favorites.';
      empty.replaceChildren(heading, note);
    } else {
      heading.textContent = 'No assets match this search';
      note.textContent = 'Try clearing a filter or using a broader search.';
      const clear = doc.createElement('button');
      clear.type = 'button';
      clear.className = 'link-button';
      clear.textContent = 'clearing all filters';
      clear.addEventListener('click', clearAll);
      empty.replaceChildren(heading, note, clear);
    }
  }

  /** @param {import('../vault/vault.js').CatalogAnswer | null} answer */
  function renderBanner(answer) {
    const text = sourceBannerText(answer, store.state.assets, store.state.studio?.enabled === true);
    banner.hidden = !text;
    if (!text) return;
    const strong = doc.createElement('strong');
    strong.textContent = text.label;
    banner.replaceChildren(strong, doc.createTextNode(text.text));
  }

  // The studio's kind of service may be known only after the first results.
  store.on('change:studio', () => renderBanner(store.state.catalog));
  loadMore.addEventListener('click', () => catalog.loadMore());
}
