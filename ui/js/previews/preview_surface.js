// The page's one preview surface: each update asks which pictures are visible (visibility.js)
// and which are worth fetching ahead (the grid's positions), tells the loader, and shows each
// picture (or its failure box, failure_box.js) when the loader has an answer. What prompts an
// update is watched in watch.js.

import { VaultPreviewLoader } from './preview_loader.js';
import { quickPreviewParts } from './preview_urls.js';
import { FailureBoxes } from './failure_box.js';
import { Visibility, orderForeground } from './visibility.js';
import { watchPage } from './watch.js';

/** The look-ahead horizon is three card heights, at most this many pixels. */
export const HORIZON_MAX = 1800;
/** Card height assumed when no card is laid out. */
export const DEFAULT_CARD_HEIGHT = 320;
/** A promotion request is given up after this long. */
export const PROMOTE_TIMEOUT_MS = 1000;

/** @typedef {import('./preview_loader.js').PreviewError} PreviewError */
/** @typedef {import('./visibility.js').Box} Box */

/**
 * @typedef {object} SurfaceOptions
 * @property {HTMLElement} grid the results grid
 * @property {HTMLElement} [scroller] the scroll container of the grid (the viewport when absent)
 * @property {() => boolean} [inspectorOpen] whether the inspector is open
 * @property {() => Element[]} [modals] the open modal dialogs, lowest first
 * @property {string} origin the page's origin, to know the server's own preview URLs
 * @property {(parts: {fileId: string, kind: 'thumbnail' | 'preview', generation: string}, signal: AbortSignal) => Promise<unknown>} [promote]
 *   tells the server that a picture fetched ahead is now wanted on screen
 * @property {Document} [document]
 * @property {(url: string, init: RequestInit & {priority?: string}) => Promise<Response>} [fetch]
 */

/**
 * Where the results' cards are, from the grid that lays them out: the look-ahead takes the
 * thumbnails below the fold from it rather than measuring cards.
 * @typedef {object} CardPositions
 * @property {() => number} cardHeight the height of a card, 0 when none is laid out
 * @property {(px: number) => string[]} thumbnailsBelow thumbnails of the cards whose top lies up to
 *   `px` pixels below what the results show, without those the web view loads by itself
 */

export class VaultPreviewSurface {
  /** @type {string[]} URLs to prepare from the next results page. */
  pageAhead = [];
  /** @type {CardPositions | null} */
  positions = null;
  /** @type {VaultPreviewLoader} */
  loader;

  /** @type {Document} */ #doc;
  /** @type {Window} */ #win;
  /** @type {HTMLElement} */ #grid;
  /** @type {HTMLElement | null} */ #scroller;
  /** @type {() => boolean} */ #inspectorOpen;
  /** @type {Visibility} */ #visibility;
  /** @type {FailureBoxes} */ #boxes;
  /** @type {string} */ #origin;
  /** @type {Map<string, string>} pictures evicted from the loader but still shown, by URL */
  #mounted = new Map();
  /** @type {Map<string, Set<HTMLImageElement>>} images this surface gave a picture, by picture handle */
  #holders = new Map();
  /** Whether images left the page (or changed source) since held pictures were last checked. */
  #holdersChanged = false;
  /** @type {Map<string, Set<HTMLImageElement>>} */ #byThumb = new Map();
  /** @type {Map<string, Set<HTMLImageElement>>} */ #byFull = new Map();
  /** @type {Set<HTMLImageElement>} pictures within the viewport or the look-ahead horizon */
  #near = new Set();

  /** @type {() => void} */ #unwatch;
  #frame = 0;
  #suspended = false;
  #closed = false;
  #fetch;
  #promoteRequest;

  /** @param {SurfaceOptions} options */
  constructor(options) {
    this.#doc = options.document || document;
    this.#win = /** @type {Window} */ (this.#doc.defaultView);
    this.#grid = options.grid;
    this.#scroller = options.scroller || null;
    this.#inspectorOpen = options.inspectorOpen || (() => false);
    this.#visibility = new Visibility(this.#doc, options.modals || (() => []));
    this.#boxes = new FailureBoxes(this.#doc, (img) => {
      const url = img.dataset.previewSrc || '';
      if (url) this.loader.retry(url);
      this.schedule();
    });
    this.#origin = options.origin;
    this.#fetch = options.fetch || ((url, init) => this.#win.fetch(url, init));
    this.#promoteRequest = options.promote || (() => Promise.resolve());
    this.loader = new VaultPreviewLoader({
      fetch: this.#fetch,
      promote: (url) => this.#promote(url),
      onReady: (url, picture, priority, timings) => this.#onReady(url, picture, priority, timings),
      onError: (url, error) => this.#onError(url, error),
      onEvict: (url, picture) => this.#onEvict(url, picture),
      recover: (url) => this.#recover(url),
    });
    this.#unwatch = watchPage({
      doc: this.#doc, grid: this.#grid, scroller: this.#scroller, horizon: HORIZON_MAX, near: this.#near,
      page: {
        schedule: () => this.schedule(),
        update: () => this.update(),
        picturesLeft: () => { this.#holdersChanged = true; },
        retryTransient: () => this.retryTransient(),
        suspend: () => this.suspend(),
        close: () => this.close(),
      },
    });
  }

  /** Every visible picture waiting to reconnect tries again at once, its count reset. */
  retryTransient() {
    if (!this.#closed) this.#boxes.retryTransient();
  }

  /**
   * Shows the failure box for a picture.
   * @param {HTMLImageElement} img
   * @param {PreviewError} error
   */
  fail(img, error) {
    this.#boxes.fail(img, error);
  }

  /** Asks for one update on the next animation frame. */
  schedule() {
    if (this.#closed) return;
    this.#suspended = false;
    if (this.#frame) return;
    this.#frame = this.#win.requestAnimationFrame(() => this.update());
  }

  /** Wants nothing for now: the page went into the back-forward cache. */
  suspend() {
    if (this.#closed) return;
    this.#suspended = true;
    if (this.#frame) this.#win.cancelAnimationFrame(this.#frame);
    this.#frame = 0;
    this.loader.setTargets([], [], false);
  }

  /** Stops everything and releases every picture, observer and listener. */
  close() {
    if (this.#closed) return;
    this.#closed = true;
    if (this.#frame) this.#win.cancelAnimationFrame(this.#frame);
    this.#boxes.close();
    this.#unwatch();
    this.loader.close();
    for (const picture of this.#mounted.values()) URL.revokeObjectURL(picture);
    this.#mounted.clear();
    this.#holders.clear();
  }

  /** Counts for measurements and tests. */
  stats() {
    return { ...this.loader.stats(), mounted: this.#mounted.size };
  }

  /** One pass over the page: what is visible, what to fetch ahead, then the loader's targets. */
  update() {
    this.#frame = 0;
    if (this.#closed || this.#suspended) return;
    const doc = this.#doc;
    // Only pictures near the viewport can be visible or worth fetching ahead; the intersection
    // observer keeps that set, so an update costs the same with 60 cards or with 2,000.
    const pictures = [...this.#near].filter((img) => img.isConnected && img.dataset.previewSrc);

    // Pictures kept for mounted images go once no image on the page shows them any more.
    if (this.#holdersChanged) {
      this.#holdersChanged = false;
      for (const [url, picture] of this.#mounted) {
        if (this.#isShown(picture)) continue;
        URL.revokeObjectURL(picture);
        this.#mounted.delete(url);
        this.#holders.delete(picture);
      }
    }

    const modal = this.#visibility.topModal();
    const quiet = !modal && !this.#inspectorOpen();
    const viewport = { left: 0, top: 0, right: this.#win.innerWidth, bottom: this.#win.innerHeight };
    /** @type {Map<Element, Box | null>} */
    const clips = new Map();
    const now = performance.now();

    /** @type {{url: string, cached: boolean, bytes: number}[]} */
    const foreground = [];
    /** @type {string[]} */
    const detail = [];
    /** @type {string[]} */
    const ahead = [];
    this.#byThumb.clear();
    this.#byFull.clear();

    // Geometry is read for every picture first and flags are written afterwards, so the page
    // is laid out once per update rather than once per picture.
    const seen = pictures.map((img) => (!modal || modal.contains(img)) && this.#visibility.isVisible(img, viewport, clips));
    if (quiet && this.positions) {
      const horizon = Math.min(3 * (this.positions.cardHeight() || DEFAULT_CARD_HEIGHT), HORIZON_MAX);
      ahead.push(...this.positions.thumbnailsBelow(horizon));
    }

    pictures.forEach((img, i) => {
      const thumb = img.dataset.previewSrc || '';
      const full = img.dataset.previewFull || '';
      addTo(this.#byThumb, thumb, img);
      if (full) addTo(this.#byFull, full, img);
      if (!seen[i]) {
        if (img.dataset.previewInView !== 'false') img.dataset.previewInView = 'false';
        return;
      }
      if (img.dataset.previewInView !== 'true') {
        img.dataset.previewInView = 'true';
        img.dataset.previewRequestedAt = String(Math.round(now));
      }
      // A picture that shows its full detail needs nothing more, not even its thumbnail again.
      if (img.dataset.previewDetail === 'ready' && img.getAttribute('src')) return;
      const native = img.dataset.previewNative === 'true';
      if (!native) {
        foreground.push({
          url: thumb,
          cached: img.dataset.previewCached === 'true',
          bytes: Number(img.dataset.previewBytes) || 0,
        });
      }
      if (full && img.dataset.previewDetail !== 'failed') {
        const shown = native ? img.complete && img.naturalWidth > 0 : this.loader.state(thumb) === 'ready';
        if (shown) detail.push(full);
      }
    });

    const speculative = [...detail, ...ahead, ...(quiet ? this.pageAhead : [])];
    const enabled = this.#doc.visibilityState !== 'hidden';
    this.loader.setTargets(orderForeground(foreground), speculative, enabled);
  }

  /**
   * @param {string} url
   * @param {string} picture
   * @param {0 | 1 | null} priority
   * @param {import('./preview_loader.js').Timings | null} timings
   */
  #onReady(url, picture, priority, timings) {
    for (const img of this.#byFull.get(url) || []) {
      if (!img.isConnected || img.dataset.previewFull !== url) continue;
      if (img.getAttribute('src') !== picture) {
        // The thumbnail's picture may now be shown nowhere.
        this.#holdersChanged = true;
        img.src = picture;
        addTo(this.#holders, picture, img);
      }
      img.dataset.previewDetail = 'ready';
    }
    for (const img of this.#byThumb.get(url) || []) {
      if (!img.isConnected || img.dataset.previewSrc !== url || img.dataset.previewDetail === 'ready') continue;
      if (img.getAttribute('src') === picture) continue;
      this.#boxes.remove(img);
      img.hidden = false;
      if (timings) {
        img.dataset.previewHeadersMs = String(Math.round(timings.headersMs));
        img.dataset.previewBodyMs = String(Math.round(timings.bodyMs));
        img.dataset.previewDecodeMs = String(Math.round(timings.decodeMs));
      }
      img.loading = 'eager';
      img.src = picture;
      addTo(this.#holders, picture, img);
      const requested = Number(img.dataset.previewRequestedAt);
      if (requested) img.dataset.previewReadyMs = String(Math.round(performance.now() - requested));
      img.dataset.previewState = priority === 0 ? 'visible' : 'preloaded';
      img.closest('.skeleton')?.classList.add('loaded');
    }
  }

  /**
   * @param {string} url
   * @param {PreviewError} error
   */
  #onError(url, error) {
    for (const img of this.#byThumb.get(url) || []) {
      if (img.isConnected && img.dataset.previewSrc === url) this.fail(img, error);
    }
    for (const img of this.#byFull.get(url) || []) {
      if (!img.isConnected || img.dataset.previewFull !== url) continue;
      img.dataset.previewDetail = 'failed';
      img.title = `Showing quick preview. Full detail: ${error.message}`;
    }
  }

  /**
   * Keeps an evicted picture while an image on the page still shows it, in view or not: it comes
   * back without a new request when it is wanted again. The cache bound counts the others.
   * @param {string} url
   * @param {string} picture
   */
  #onEvict(url, picture) {
    if (this.#isShown(picture)) {
      this.#mounted.set(url, picture);
      return true;
    }
    this.#holders.delete(picture);
    return false;
  }

  /** Whether an image on the page shows a picture this surface gave it. @param {string} picture */
  #isShown(picture) {
    const holders = this.#holders.get(picture);
    if (!holders) return false;
    for (const img of holders) {
      if (img.isConnected && img.getAttribute('src') === picture) return true;
      holders.delete(img);
    }
    return false;
  }

  /** @param {string} url */
  #recover(url) {
    const picture = this.#mounted.get(url);
    if (!picture) return null;
    this.#mounted.delete(url);
    return picture;
  }

  /** @param {string} url */
  #promote(url) {
    const parts = quickPreviewParts(url, this.#origin);
    if (!parts) return;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), PROMOTE_TIMEOUT_MS);
    this.#promoteRequest({ fileId: parts.fileId, kind: parts.kind, generation: parts.generation }, controller.signal)
      .catch(() => {}).finally(() => clearTimeout(timer));
  }


}

/**
 * @param {Map<string, Set<HTMLImageElement>>} map
 * @param {string} key
 * @param {HTMLImageElement} img
 */
function addTo(map, key, img) {
  if (!key) return;
  let set = map.get(key);
  if (!set) map.set(key, (set = new Set()));
  set.add(img);
}
