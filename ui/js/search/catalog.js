// Catalog loading: one load at a time with cancellation and sequence numbers, paging through
// the prepared next page, and the preview preparation that follows each load.

import { VaultSearch } from '../model/vault_search.js';
import { VaultPageBuffer } from '../previews/page_buffer.js';
import { quickPreviewParts } from '../previews/preview_urls.js';
import { isCancellation } from '../core/api.js';
import { EVENTS } from '../core/events.js';

/** Assets per catalog page. */
export const PAGE_SIZE = 60;
/** The most results the server gives in one answer. */
const MAX_PAGE = 500;
/** Thumbnails the server is asked to prepare after a load. */
export const PREPARE_LIMIT = 200;
/** Thumbnails of the next page fetched ahead. */
export const PAGE_AHEAD = 18;

/**
 * @typedef {import('../core/store.js').Store} Store
 * @typedef {import('../vault/vault.js').Asset} Asset
 * @typedef {import('../vault/vault.js').CatalogAnswer} CatalogAnswer
 * @typedef {import('../core/events.js').HistoryMode} HistoryMode
 * @typedef {{history?: HistoryMode, inPlace?: boolean}} LoadOptions `inPlace`: as many results as are loaded, at the same place
 */

/** The sort in effect: the chosen one, else relevance for a text search, else newest. @param {Record<string, any>} filters */
export function currentSort(filters) {
  return String(filters.sort || (filters.q ? 'relevance' : 'newest'));
}

/** @param {Asset} asset */
export function thumbnailOf(asset) {
  return asset.media.thumbnail;
}

/**
 * The file ids of the quick-preview thumbnails among assets, at most `limit`.
 * @param {Asset[]} assets
 * @param {string} origin the page's origin
 * @param {number} [limit]
 */
export function thumbnailFileIds(assets, origin, limit = PREPARE_LIMIT) {
  /** @type {string[]} */
  const fileIds = [];
  for (const asset of assets) {
    if (fileIds.length >= limit) break;
    const parts = quickPreviewParts(thumbnailOf(asset), origin);
    if (parts && parts.kind === 'thumbnail') fileIds.push(parts.fileId);
  }
  return fileIds;
}

/**
 * The results: loads, "Load more", and the commands that set filters and reload.
 * @param {object} deps
 * @param {Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../previews/preview_surface.js').VaultPreviewSurface} deps.surface
 * @param {import('../shell/address.js').Address} deps.address
 * @param {HTMLElement} deps.scroller the results' scrolling element, kept in place by a reload
 * @param {Document} [deps.document]
 */
export function createCatalog({ store, vault, toast, surface, address, scroller, document: doc = document }) {
  let sequence = 0;
  let failed = false;
  /** @type {AbortController | null} */
  let controller = null;

  /** @type {VaultPageBuffer<CatalogAnswer>} */
  const buffer = new VaultPageBuffer(
    (key, signal) => vault.catalog(key, signal),
    (page) => {
      surface.pageAhead = page ? uncachedThumbnails(page.assets, PAGE_AHEAD) : [];
      surface.schedule();
    },
  );

  /** @param {number} offset @param {number} [limit] */
  function queryAt(offset, limit = PAGE_SIZE) {
    const { filters } = store.state;
    return VaultSearch.params({ ...filters, sort: currentSort(filters), offset: offset || '', limit });
  }

  /**
   * The first `count` results, a page at a time of at most the server's largest page.
   * @param {number} count @param {AbortSignal} signal
   * @returns {Promise<CatalogAnswer>}
   */
  async function firstResults(count, signal) {
    let answer = await vault.catalog(queryAt(0, Math.min(count, MAX_PAGE)), signal);
    const assets = [...answer.assets];
    while (answer.hasMore && assets.length < count) {
      answer = await vault.catalog(queryAt(assets.length, Math.min(count - assets.length, MAX_PAGE)), signal);
      if (!answer.assets.length) break;
      assets.push(...answer.assets);
    }
    return { ...answer, offset: 0, assets };
  }

  function nextKey() {
    return queryAt(store.state.nextOffset);
  }

  function prepareNext() {
    if (doc.visibilityState === 'hidden' || !store.state.catalog?.hasMore) return;
    buffer.prepare(nextKey()).catch(() => {});
  }

  /** @param {Asset[]} assets */
  function preparePreviews(assets) {
    const fileIds = thumbnailFileIds(assets, address.origin());
    if (fileIds.length) vault.preparePreviews(fileIds).catch(() => {});
  }

  /**
   * Loads the first page for the current filters; an older answer arriving late is dropped.
   * @param {LoadOptions} [options]
   * @returns {Promise<boolean>} whether this load's results were drawn
   */
  async function load({ history = 'push', inPlace = false } = {}) {
    const mine = ++sequence;
    // A reload in place brings back as many results as were loaded, and the grid's place.
    const count = inPlace ? Math.max(PAGE_SIZE, store.state.assets.length) : PAGE_SIZE;
    buffer.clear();
    controller?.abort();
    const own = new AbortController();
    controller = own;
    const { filters } = store.state;
    const label = filters.meaning === 'true' && filters.q ? 'Searching visual meaning…' : 'Updating results…';
    store.emit(EVENTS.loading, { label });
    try {
      const answer = count > PAGE_SIZE ? await firstResults(count, own.signal) : await vault.catalog(queryAt(0), own.signal);
      if (mine !== sequence) return false;
      const { assets } = answer;
      // The address changes first, so the entry being left keeps its own selection and scroll;
      // the selection then lets go of the assets no longer loaded.
      address.write(history);
      store.set({ catalog: answer, assets, nextOffset: answer.offset + assets.length });
      const place = scroller.scrollTop;
      store.emit(EVENTS.results, { append: false, assets });
      if (inPlace) scroller.scrollTop = place;
      if (failed) {
        failed = false;
        store.emit(EVENTS.serviceReady);
      }
      prepareNext();
      preparePreviews(assets);
      return true;
    } catch (err) {
      if (mine !== sequence || isCancellation(err)) return false;
      failed = true;
      store.emit(EVENTS.loadFailed, /** @type {Error} */ (err));
      toast(/** @type {Error} */ (err).message, true);
      return false;
    } finally {
      if (controller === own) controller = null;
    }
  }

  /** Appends the prepared next page, keeping what is loaded and where the page is scrolled. */
  async function loadMore() {
    const mine = sequence;
    const key = nextKey();
    store.emit(EVENTS.loadingMore, true);
    try {
      const page = await buffer.take(key);
      if (mine !== sequence) return;
      const known = new Set(store.state.assets.map((asset) => asset.id));
      const added = page.assets.filter((asset) => !known.has(asset.id));
      const assets = [...store.state.assets, ...added];
      store.set({
        catalog: { ...page, assets },
        assets,
        nextOffset: page.offset + page.assets.length,
      });
      store.emit(EVENTS.results, { append: true, assets: added });
      prepareNext();
    } catch (err) {
      if (!isCancellation(err)) toast(/** @type {Error} */ (err).message, true);
    } finally {
      store.emit(EVENTS.loadingMore, false);
    }
  }

  /**
   * Sets the filters of the results and loads them.
   * @param {import('../model/vault_search.js').Filters} filters
   * @param {LoadOptions} [options]
   */
  function applyFilters(filters, { history = 'push' } = {}) {
    store.set({ filters });
    load({ history });
  }

  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'hidden') buffer.clear();
    else prepareNext();
  });

  return {
    load,
    loadMore,
    buffer,
    /** The commands this module owns. */
    commands: {
      applyFilters,
      reloadResults: () => { load({ history: 'replace', inPlace: true }); },
    },
  };
}

/**
 * The first thumbnails the server has not cached yet.
 * @param {Asset[]} assets
 * @param {number} limit
 */
export function uncachedThumbnails(assets, limit) {
  /** @type {string[]} */
  const urls = [];
  for (const asset of assets) {
    if (urls.length >= limit) break;
    const url = thumbnailOf(asset);
    if (url && !asset.media.thumbnailCached) urls.push(url);
  }
  return urls;
}

/** @typedef {ReturnType<typeof createCatalog>} Catalog */
