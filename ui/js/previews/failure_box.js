// The failure box of a preview picture: the message and "Retry preview" in place of the picture.
// Overload, gateway time-outs and network loss reconnect by themselves a few times, while the box
// is on the page, shown and in view; any other failure waits for the person.

/** @typedef {import('./preview_loader.js').PreviewError} PreviewError */

/** Automatic retries of a transient failure, and the first delay (doubling each time). */
export const MAX_RETRIES = 3;
export const RETRY_BASE_MS = 1000;

export const RECONNECTING = 'Reconnecting preview…';
export const RETRY_LABEL = 'Retry preview';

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

export class FailureBoxes {
  /** @type {Document} */ #doc;
  /** @type {Window} */ #win;
  /** @type {(img: HTMLImageElement) => void} */ #retry;
  /** @type {WeakMap<HTMLImageElement, HTMLElement>} */ #boxes = new WeakMap();
  /** @type {Set<ReturnType<typeof setTimeout>>} */ #timers = new Set();
  #closed = false;

  /**
   * @param {Document} doc
   * @param {(img: HTMLImageElement) => void} retry asks for the picture again
   */
  constructor(doc, retry) {
    this.#doc = doc;
    this.#win = /** @type {Window} */ (doc.defaultView);
    this.#retry = retry;
  }

  /** Stops every pending retry for good. */
  close() {
    this.#closed = true;
    for (const timer of this.#timers) clearTimeout(timer);
    this.#timers.clear();
  }

  /**
   * Shows the failure box for a picture.
   * @param {HTMLImageElement} img
   * @param {PreviewError} error
   */
  fail(img, error) {
    this.remove(img);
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
    this.remove(img);
    this.#retry(img);
  }

  /** Removes a picture's box and shows the picture again. @param {HTMLImageElement} img */
  remove(img) {
    img.hidden = false;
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

  /** Every visible picture waiting to reconnect tries again at once, its count reset. */
  retryTransient() {
    for (const img of /** @type {NodeListOf<HTMLImageElement>} */ (this.#doc.querySelectorAll('img[data-preview-src]'))) {
      const box = this.#boxes.get(img);
      if (!box || !box.isConnected || box.dataset.transient !== 'true' || !this.#boxIsVisible(box)) continue;
      img.dataset.previewRetries = '0';
      this.#retryNow(img);
    }
  }
}
