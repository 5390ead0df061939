// Watches the page and tells the preview loader which pictures are visible, which are worth
// fetching ahead, and shows each picture (or its failure box) when the loader has an answer.

import { VaultPreviewLoader } from './preview_loader.js';
import { quickPreviewParts } from './preview_urls.js';

/** Files above this size are fetched after smaller ones. */
export const FULL_SIZE_THRESHOLD = 32 * 1024 * 1024;
/** The look-ahead horizon is three card heights, at most this many pixels. */
export const HORIZON_MAX = 1800;
/** Card height assumed when no card is laid out. */
export const DEFAULT_CARD_HEIGHT = 320;
/** Automatic retries of a transient failure, and the first delay (doubling each time). */
export const MAX_RETRIES = 3;
export const RETRY_BASE_MS = 1000;
/** A promotion request is given up after this long. */
export const PROMOTE_TIMEOUT_MS = 1000;

export const RECONNECTING = 'Reconnecting preview…';
export const RETRY_LABEL = 'Retry preview';

// A picture's frame: the nearest element marked by a feature as a picture pane (picture.js), else
// the nearest button. Features add panes without this module knowing them.
const FRAME_SELECTOR = '[data-preview-frame], button';

/** @typedef {import('./preview_loader.js').PreviewError} PreviewError */
/** @typedef {{left: number, top: number, right: number, bottom: number}} Box */

/**
 * Whether a failure is worth retrying by itself: overload, gateway time-out or network loss.
 * @param {PreviewError} error
 */
export function isTransient(error) {
  const status = error?.status;
  if (status === 429 || status === 503 || status === 504) return true;
  return /fetch|network|connection/i.test(String(error?.message || ''));
}

/**
 * What a failed picture does next: retry by itself after a delay, or wait for the person.
 * @param {PreviewError} error
 * @param {number} retries automatic retries already made for the picture
 * @returns {{automatic: boolean, delayMs: number}}
 */
export function retryPlan(error, retries) {
  if (!isTransient(error) || retries >= MAX_RETRIES) return { automatic: false, delayMs: 0 };
  return { automatic: true, delayMs: RETRY_BASE_MS * 2 ** retries };
}

/**
 * Foreground order: server-cached thumbnails first, then files up to the threshold, then smaller files.
 * @param {{url: string, cached: boolean, bytes: number}[]} items
 */
export function orderForeground(items) {
  return items
    .map((item, index) => ({ item, index }))
    .sort((a, b) => {
      const x = a.item, y = b.item;
      if (x.cached !== y.cached) return x.cached ? -1 : 1;
      const xl = x.bytes > FULL_SIZE_THRESHOLD, yl = y.bytes > FULL_SIZE_THRESHOLD;
      if (xl !== yl) return xl ? 1 : -1;
      if (x.bytes !== y.bytes) return x.bytes - y.bytes;
      return a.index - b.index;
    })
    .map(({ item }) => item.url);
}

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

export class VaultPreviewSurface {
  /** @type {string[]} URLs to prepare from the next results page. */
  pageAhead = [];
  /** @type {VaultPreviewLoader} */
  loader;

  /** @type {Document} */ #doc;
  /** @type {Window} */ #win;
  /** @type {HTMLElement} */ #grid;
  /** @type {HTMLElement | null} */ #scroller;
  /** @type {() => boolean} */ #inspectorOpen;
  /** @type {() => Element[]} */ #modals;
  /** @type {string} */ #origin;
  /** @type {Map<string, string>} pictures evicted from the loader but still shown, by URL */
  #mounted = new Map();
  /** @type {Map<string, Set<HTMLImageElement>>} images this surface gave a picture, by picture handle */
  #holders = new Map();
  /** Whether images left the page (or changed source) since held pictures were last checked. */
  #holdersChanged = false;
  /** @type {Map<string, Set<HTMLImageElement>>} */ #byThumb = new Map();
  /** @type {Map<string, Set<HTMLImageElement>>} */ #byFull = new Map();
  /** @type {WeakMap<HTMLImageElement, HTMLElement>} */ #boxes = new WeakMap();
  /** @type {Set<HTMLImageElement>} pictures within the viewport or the look-ahead horizon */
  #near = new Set();

  /** @type {Set<ReturnType<typeof setTimeout>>} */ #timers = new Set();
  /** @type {(() => void)[]} */ #teardown = [];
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
    this.#modals = options.modals || (() => []);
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
    this.#watch();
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
    for (const timer of this.#timers) clearTimeout(timer);
    this.#timers.clear();
    for (const undo of this.#teardown) undo();
    this.#teardown = [];
    this.loader.close();
    for (const picture of this.#mounted.values()) URL.revokeObjectURL(picture);
    this.#mounted.clear();
    this.#holders.clear();
  }

  /** Every visible picture waiting to reconnect tries again at once, its count reset. */
  retryTransient() {
    if (this.#closed) return;
    for (const img of /** @type {NodeListOf<HTMLImageElement>} */ (this.#doc.querySelectorAll('img[data-preview-src]'))) {
      const box = this.#boxes.get(img);
      if (!box || !box.isConnected || box.dataset.transient !== 'true' || !this.#boxIsVisible(box)) continue;
      img.dataset.previewRetries = '0';
      this.#retryNow(img);
    }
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

    const modal = this.#topModal();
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
    const seen = pictures.map((img) => (!modal || modal.contains(img)) && this.#isVisible(img, viewport, clips));
    /** @type {(DOMRect | null)[]} */
    let cardBoxes = [];
    let horizon = 0;
    // The fold: the bottom of what the results show, which is the scroll container's when the
    // grid scrolls inside one.
    let fold = viewport.bottom;
    if (quiet) {
      const first = this.#grid.querySelector('.card');
      const height = first?.getBoundingClientRect().height || DEFAULT_CARD_HEIGHT;
      horizon = Math.min(3 * height, HORIZON_MAX);
      if (this.#scroller) fold = Math.min(fold, this.#scroller.getBoundingClientRect().bottom);
      cardBoxes = pictures.map((img, i) => {
        if (seen[i] || img.dataset.previewNative === 'true' || img.hidden) return null;
        const card = img.closest('.card');
        return card ? card.getBoundingClientRect() : null;
      });
    }

    pictures.forEach((img, i) => {
      const thumb = img.dataset.previewSrc || '';
      const full = img.dataset.previewFull || '';
      addTo(this.#byThumb, thumb, img);
      if (full) addTo(this.#byFull, full, img);
      if (!seen[i]) {
        if (img.dataset.previewInView !== 'false') img.dataset.previewInView = 'false';
        const box = cardBoxes[i];
        if (box && (box.width || box.height)) {
          const below = box.top >= fold && box.top < fold + horizon;
          const across = box.right > viewport.left && box.left < viewport.right;
          if (below && across && !img.closest('[hidden]')) ahead.push(thumb);
        }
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
   * Shows the failure box for a picture.
   * @param {HTMLImageElement} img
   * @param {PreviewError} error
   */
  fail(img, error) {
    this.#removeBox(img);
    const retries = Number(img.dataset.previewRetries) || 0;
    const plan = retryPlan(error, retries);
    const transient = plan.automatic;
    const box = this.#doc.createElement('div');
    box.className = 'preview-failure';
    box.setAttribute('role', 'status');
    const message = this.#doc.createElement('p');
    message.className = 'preview-failure-message';
    message.textContent = transient ? RECONNECTING : error.message;
    const button = this.#doc.createElement('button');
    button.type = 'button';
    button.className = 'preview-retry';
    button.textContent = RETRY_LABEL;
    button.hidden = transient;
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      this.#retryNow(img);
    });
    box.append(message, button);
    if (isTransient(error)) box.dataset.transient = 'true';
    img.hidden = true;
    // The box sits beside the picture's frame: a button never holds another button.
    const frame = img.closest('button') || img;
    frame.after(box);
    this.#boxes.set(img, box);

    if (transient) {
      const timer = setTimeout(() => {
        this.#timers.delete(timer);
        if (this.#closed || !box.isConnected) return;
        if (this.#doc.visibilityState === 'visible' && this.#boxIsVisible(box)) {
          img.dataset.previewRetries = String(retries + 1);
          this.#retryNow(img);
        } else {
          // Not retried now: the manual button stays available until the page or box returns.
          button.hidden = false;
        }
      }, plan.delayMs);
      this.#timers.add(timer);
    }
  }

  /** @param {HTMLImageElement} img */
  #retryNow(img) {
    this.#removeBox(img);
    img.hidden = false;
    const url = img.dataset.previewSrc || '';
    if (url) this.loader.retry(url);
    this.schedule();
  }

  /** @param {HTMLImageElement} img */
  #removeBox(img) {
    const box = this.#boxes.get(img);
    if (box) {
      box.remove();
      this.#boxes.delete(img);
    }
  }

  /** @param {HTMLElement} box */
  #boxIsVisible(box) {
    if (box.closest('[hidden]') || box.getClientRects().length === 0) return false;
    const r = box.getBoundingClientRect();
    return r.bottom > 0 && r.right > 0 && r.top < this.#win.innerHeight && r.left < this.#win.innerWidth;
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
      this.#removeBox(img);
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

  // The modal dialog under the viewport's centre, else the last open one.
  #topModal() {
    const open = this.#modals();
    if (!open.length) return null;
    const hit = this.#doc.elementFromPoint(this.#win.innerWidth / 2, this.#win.innerHeight / 2);
    return open.find((dialog) => hit && dialog.contains(hit)) || open[open.length - 1];
  }

  /**
   * @param {HTMLImageElement} img
   * @param {Box} viewport
   * @param {Map<Element, Box | null>} clips
   */
  #isVisible(img, viewport, clips) {
    const card = img.closest('.card');
    if (card) {
      const r = card.getBoundingClientRect();
      if (r.bottom <= viewport.top || r.top >= viewport.bottom || r.right <= viewport.left || r.left >= viewport.right) return false;
    }
    if (img.closest('[hidden]') || img.getClientRects().length === 0) return false;
    /** @type {Element} */
    let frame = img.closest(FRAME_SELECTOR) || img;
    let box = frame.getBoundingClientRect();
    if ((box.width === 0 || box.height === 0) && frame.parentElement) {
      frame = frame.parentElement;
      box = frame.getBoundingClientRect();
    }
    const clip = this.#clipOf(frame.parentElement, viewport, clips);
    if (!clip) return false;
    return box.right > clip.left && box.left < clip.right && box.bottom > clip.top && box.top < clip.bottom;
  }

  /**
   * The visible area left by the viewport and every clipping ancestor of `el`, memoised per update.
   * @param {Element | null} el
   * @param {Box} viewport
   * @param {Map<Element, Box | null>} clips
   * @returns {Box | null}
   */
  #clipOf(el, viewport, clips) {
    if (!el || el === this.#doc.documentElement) return viewport;
    const known = clips.get(el);
    if (known !== undefined) return known;
    const outer = this.#clipOf(el.parentElement, viewport, clips);
    let clip = outer;
    if (outer) {
      const style = this.#win.getComputedStyle(el);
      if (style.overflowX !== 'visible' || style.overflowY !== 'visible') {
        const r = el.getBoundingClientRect();
        clip = {
          left: Math.max(outer.left, r.left), top: Math.max(outer.top, r.top),
          right: Math.min(outer.right, r.right), bottom: Math.min(outer.bottom, r.bottom),
        };
        if (clip.right <= clip.left || clip.bottom <= clip.top) clip = null;
      }
    }
    clips.set(el, clip);
    return clip;
  }

  #watch() {
    const doc = this.#doc, win = this.#win;
    const schedule = () => this.schedule();
    /**
     * @param {EventTarget} target
     * @param {string} type
     * @param {(event: Event) => void} handler
     * @param {boolean | AddEventListenerOptions} [options]
     */
    const listen = (target, type, handler, options) => {
      target.addEventListener(type, handler, options);
      this.#teardown.push(() => target.removeEventListener(type, handler, options));
    };

    // A card picture is watched through its card: the card keeps its box even when the browser
    // skips rendering its content far from the viewport.
    /** @type {WeakMap<Element, HTMLImageElement>} */
    const pictureOf = new WeakMap();
    /** @param {IntersectionObserverEntry[]} entries */
    const onNear = (entries) => {
      for (const entry of entries) {
        const img = pictureOf.get(entry.target);
        if (!img) continue;
        if (entry.isIntersecting) this.#near.add(img);
        else if (this.#near.delete(img)) img.dataset.previewInView = 'false';
      }
      this.schedule();
    };
    // "Near" reaches the look-ahead horizon below the fold. A root margin extends only the
    // observer's own root, never past a nested scroll container, so pictures that scroll inside
    // the grid's container are watched relative to it, and all others relative to the viewport.
    const margin = `0px 0px ${HORIZON_MAX}px 0px`;
    const inViewport = new IntersectionObserver(onNear, { rootMargin: margin });
    const inScroller = this.#scroller ? new IntersectionObserver(onNear, { root: this.#scroller, rootMargin: margin }) : null;
    this.#teardown.push(() => {
      inViewport.disconnect();
      inScroller?.disconnect();
    });
    /** @param {Element} target */
    const observerOf = (target) => (inScroller && this.#scroller?.contains(target) ? inScroller : inViewport);
    /** @param {HTMLImageElement} img */
    const observe = (img) => {
      const target = img.closest('.card') || img;
      pictureOf.set(target, img);
      observerOf(target).observe(target);
    };
    /** @param {Element} target */
    const unobserve = (target) => {
      inViewport.unobserve(target);
      inScroller?.unobserve(target);
    };
    /** @param {ParentNode} root */
    const observePictures = (root) => {
      if (root instanceof HTMLImageElement && root.dataset.previewSrc) observe(root);
      for (const img of /** @type {NodeListOf<HTMLImageElement>} */ (root.querySelectorAll('img[data-preview-src]'))) observe(img);
    };
    observePictures(doc.body);

    const mutations = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) if (node instanceof Element) observePictures(node);
        for (const node of record.removedNodes) {
          if (!(node instanceof Element)) continue;
          const gone = node instanceof HTMLImageElement ? [node] : [...node.querySelectorAll('img')];
          if (gone.length) this.#holdersChanged = true;
          for (const img of gone) {
            unobserve(img.closest('.card') || img);
            this.#near.delete(img);
          }
          if (node.matches('.card')) unobserve(node);
        }
      }
      schedule();
    });
    mutations.observe(doc.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['hidden', 'open'] });
    this.#teardown.push(() => mutations.disconnect());
    const resize = new ResizeObserver(schedule);
    resize.observe(this.#grid);
    this.#teardown.push(() => resize.disconnect());

    listen(doc, 'scroll', schedule, { capture: true, passive: true });
    listen(win, 'resize', schedule);
    listen(doc, 'toggle', schedule, true);
    listen(doc, 'close', schedule, true);
    listen(doc, 'load', schedule, true);
    listen(doc, 'error', (event) => {
      const img = event.target;
      if (!(img instanceof HTMLImageElement) || img.dataset.previewNative !== 'true') return;
      // The web view could not load a cached thumbnail itself: the loader takes over.
      delete img.dataset.previewNative;
      img.dataset.previewCached = 'false';
      img.removeAttribute('src');
      this.schedule();
    }, true);
    listen(doc, 'visibilitychange', () => {
      if (doc.visibilityState === 'hidden') {
        this.update();
      } else {
        this.schedule();
        this.retryTransient();
      }
    });
    listen(win, 'pagehide', (event) => {
      if (/** @type {PageTransitionEvent} */ (event).persisted) this.suspend();
      else this.close();
    });
    listen(win, 'pageshow', (event) => {
      if (/** @type {PageTransitionEvent} */ (event).persisted) this.schedule();
    });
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
