// Which preview pictures are visible: a picture counts when it is laid out, not inside a hidden
// element, and its frame meets the viewport after every clipping ancestor; while a modal dialog
// is open, only the pictures inside the topmost one count. Also the order visible pictures are
// fetched in.

/** @typedef {{left: number, top: number, right: number, bottom: number}} Box */

/** Files above this size are fetched after smaller ones. */
export const FULL_SIZE_THRESHOLD = 32 * 1024 * 1024;

// A picture's frame: the nearest element marked by a feature as a picture pane (picture.js), else
// the nearest button. Features add panes without this module knowing them.
export const FRAME_SELECTOR = '[data-preview-frame], button';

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

export class Visibility {
  /** @type {Document} */ #doc;
  /** @type {Window} */ #win;
  /** @type {() => Element[]} */ #modals;

  /**
   * @param {Document} doc
   * @param {() => Element[]} modals the open modal dialogs, lowest first
   */
  constructor(doc, modals) {
    this.#doc = doc;
    this.#win = /** @type {Window} */ (doc.defaultView);
    this.#modals = modals;
  }

  // The modal dialog under the viewport's centre, else the last open one.
  topModal() {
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
  isVisible(img, viewport, clips) {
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
}
