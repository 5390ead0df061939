// Catalog loading: one load at a time with cancellation and sequence numbers, paging through
// the prepared next page, and the preview preparation that follows each load.

import { VaultSearch } from './vault_search.js';
import { VaultPageBuffer } from '../previews/page_buffer.js';
import { quickPreviewParts } from '../previews/preview_urls.js';
import { isCancellation } from '../core/api.js';

/** Assets per catalog page. */
export const PAGE_SIZE = 60;
/** Thumbnails the server is asked to prepare after a load. */
export const PREPARE_LIMIT = 200;
/** Thumbnails of the next page fetched ahead. */
export const PAGE_AHEAD = 18;

/**
 * @typedef {import('../core/store.js').Store} Store
 * @typedef {import('../core/store.js').Asset} Asset
 * @typedef {import('../core/store.js').CatalogAnswer} CatalogAnswer
 * @typedef {'push' | 'replace' | 'none'} HistoryMode
 * @typedef {{history?: HistoryMode}} LoadOptions
 */

/** The sort in effect: the chosen one, else relevance for a text search, else newest. @param {Record<string, any>} filters */
export function currentSort(filters) {
  return String(filters.sort || (filters.q ? 'relevance' : 'newest'));
}

/** @param {Asset} asset */
export function thumbnailOf(asset) {
  return String(asset?.media?.thumbnail || '');
}

/**
 * @param {object} deps
 * @param {Store} deps.store
 * @param {import('../core/api.js').Api} deps.api
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../previews/preview_surface.js').VaultPreviewSurface} deps.surface
 * @param {(mode: HistoryMode) => void} deps.writeAddress
 * @param {Document} [deps.document]
 */
export function createCatalog({ store, api, toast, surface, writeAddress, document: doc = document }) {
  let sequence = 0;
  /** @type {AbortController | null} */
  let controller = null;

  /** @type {VaultPageBuffer<CatalogAnswer>} */
  const buffer = new VaultPageBuffer(
    (key, signal) => api(`/api/catalog?${key}`, undefined, { signal }),
    (page) => {
      surface.pageAhead = page ? uncachedThumbnails(page.assets || [], PAGE_AHEAD) : [];
      surface.schedule();
    },
  );

  /** @param {number} offset */
  function queryAt(offset) {
    const { filters } = store.state;
    return VaultSearch.params({ ...filters, sort: currentSort(filters), offset: offset || '', limit: PAGE_SIZE });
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
    /** @type {string[]} */
    const fileIds = [];
    for (const asset of assets) {
      if (fileIds.length >= PREPARE_LIMIT) break;
      const parts = quickPreviewParts(thumbnailOf(asset), doc.location.origin);
      if (parts && parts.kind === 'thumbnail') fileIds.push(parts.fileId);
    }
    if (fileIds.length) api('/api/previews/prepare', { fileIds }).catch(() => {});
  }

  /**
   * Loads the first page for the current filters; an older answer arriving late is dropped.
   * @param {LoadOptions} [options]
   * @returns {Promise<boolean>} whether this load's results were drawn
   */
  async function load({ history = 'push' } = {}) {
    const mine = ++sequence;
    buffer.clear();
    controller?.abort();
    const own = new AbortController();
    controller = own;
    const { filters } = store.state;
    const label = filters.meaning === 'true' && filters.q ? 'Searching visual meaning…' : 'Updating results…';
    store.emit('loading', { label });
    try {
      const answer = await api(`/api/catalog?${queryAt(0)}`, undefined, { signal: own.signal });
      if (mine !== sequence) return false;
      const assets = Array.isArray(answer?.assets) ? answer.assets : [];
      const ids = new Set(assets.map((asset) => String(asset.id)));
      // The address changes first, so the entry being left keeps its own selection and scroll.
      writeAddress(history);
      store.set({
        catalog: answer,
        assets,
        nextOffset: (Number(answer.offset) || 0) + assets.length,
        selection: store.state.selection.filter((id) => ids.has(id)),
      });
      store.emit('results', { append: false, assets });
      prepareNext();
      preparePreviews(assets);
      return true;
    } catch (err) {
      if (mine !== sequence || isCancellation(err)) return false;
      store.emit('load-failed', err);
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
    store.emit('loading-more', true);
    try {
      const page = await buffer.take(key);
      if (mine !== sequence) return;
      const known = new Set(store.state.assets.map((asset) => String(asset.id)));
      const added = (page.assets || []).filter((/** @type {Asset} */ asset) => !known.has(String(asset.id)));
      const assets = [...store.state.assets, ...added];
      store.set({
        catalog: { ...store.state.catalog, ...page, assets },
        assets,
        nextOffset: (Number(page.offset) || 0) + (page.assets || []).length,
      });
      store.emit('results', { append: true, assets: added });
      prepareNext();
      preparePreviews(added);
    } catch (err) {
      if (!isCancellation(err)) toast(/** @type {Error} */ (err).message, true);
    } finally {
      store.emit('loading-more', false);
    }
  }

  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'hidden') buffer.clear();
    else prepareNext();
  });

  return { load, loadMore, buffer };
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
    if (url && !asset.media?.thumbnailCached) urls.push(url);
  }
  return urls;
}

/** @typedef {ReturnType<typeof createCatalog>} Catalog */
