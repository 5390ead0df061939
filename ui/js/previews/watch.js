// What makes the preview surface look again, and which pictures are near enough to look at:
// pictures are watched through their frames with a margin of the look-ahead horizon below the
// fold; pictures coming and going, the grid's size, scrolling anywhere, the window's size,
// details and dialogs, pictures loading, the page being hidden or shown.

import { FRAME_SELECTOR } from './visibility.js';

/**
 * @typedef {object} WatchedPage what the watching tells the surface
 * @property {() => void} schedule an update on the next animation frame
 * @property {() => void} update an update now
 * @property {() => void} picturesLeft pictures left the page (their held pictures may be free)
 * @property {() => void} retryTransient failure boxes waiting to reconnect try now
 * @property {() => void} suspend the page went into the back-forward cache
 * @property {() => void} close the page is left for good
 */

/**
 * Starts watching; gives what stops it.
 * @param {object} options
 * @param {Document} options.doc
 * @param {HTMLElement} options.grid
 * @param {HTMLElement | null} options.scroller
 * @param {number} options.horizon pixels below the fold that count as near
 * @param {Set<HTMLImageElement>} options.near kept up to date: the pictures near the view
 * @param {WatchedPage} options.page
 * @returns {() => void}
 */
export function watchPage({ doc, grid, scroller, horizon, near, page }) {
  const win = /** @type {Window} */ (doc.defaultView);
  const schedule = () => page.schedule();
  /** @type {(() => void)[]} */
  const teardown = [];
  /**
   * @param {EventTarget} target
   * @param {string} type
   * @param {(event: Event) => void} handler
   * @param {boolean | AddEventListenerOptions} [options]
   */
  const listen = (target, type, handler, options) => {
    target.addEventListener(type, handler, options);
    teardown.push(() => target.removeEventListener(type, handler, options));
  };

  // A picture is watched through its frame, which has its box even before the picture loads.
  /** @type {WeakMap<Element, HTMLImageElement>} */
  const pictureOf = new WeakMap();
  /** @param {IntersectionObserverEntry[]} entries */
  const onNear = (entries) => {
    for (const entry of entries) {
      const img = pictureOf.get(entry.target);
      if (!img) continue;
      if (entry.isIntersecting) near.add(img);
      else if (near.delete(img)) img.dataset.previewInView = 'false';
    }
    schedule();
  };
  // "Near" reaches the look-ahead horizon below the fold. A root margin extends only the
  // observer's own root, never past a nested scroll container, so pictures that scroll inside
  // the grid's container are watched relative to it, and all others relative to the viewport.
  const margin = `0px 0px ${horizon}px 0px`;
  const inViewport = new IntersectionObserver(onNear, { rootMargin: margin });
  const inScroller = scroller ? new IntersectionObserver(onNear, { root: scroller, rootMargin: margin }) : null;
  teardown.push(() => {
    inViewport.disconnect();
    inScroller?.disconnect();
  });
  /** @param {Element} target */
  const observerOf = (target) => (inScroller && scroller?.contains(target) ? inScroller : inViewport);
  /** @param {HTMLImageElement} img */
  const observe = (img) => {
    const target = img.closest(FRAME_SELECTOR) || img;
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

  const mutations = new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) if (node instanceof Element) observePictures(node);
      for (const node of change.removedNodes) {
        if (!(node instanceof Element)) continue;
        const gone = node instanceof HTMLImageElement ? [node] : [...node.querySelectorAll('img')];
        if (gone.length) page.picturesLeft();
        for (const img of gone) {
          unobserve(img.closest(FRAME_SELECTOR) || img);
          near.delete(img);
        }
        if (node.matches(FRAME_SELECTOR)) unobserve(node);
      }
    }
    schedule();
  });
  mutations.observe(doc.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['hidden', 'open'] });
  teardown.push(() => mutations.disconnect());
  const resize = new ResizeObserver(schedule);
  resize.observe(grid);
  teardown.push(() => resize.disconnect());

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
    schedule();
  }, true);
  listen(doc, 'visibilitychange', () => {
    if (doc.visibilityState === 'hidden') {
      page.update();
    } else {
      schedule();
      page.retryTransient();
    }
  });
  listen(win, 'pagehide', (event) => {
    if (/** @type {PageTransitionEvent} */ (event).persisted) page.suspend();
    else page.close();
  });
  listen(win, 'pageshow', (event) => {
    if (/** @type {PageTransitionEvent} */ (event).persisted) schedule();
  });
  return () => {
    for (const undo of teardown) undo();
  };
}
