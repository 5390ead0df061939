// One speculative results page: the next page of the current search, prepared in the
// background so that "Load more" shows it at once.

/**
 * @template T
 * @typedef {(key: string, signal: AbortSignal) => Promise<T>} PageLoader
 */

/** The error a superseded or cleared page fails with. */
export function cancellation() {
  return new DOMException('The prepared page is no longer wanted.', 'AbortError');
}

/** @template T */
export class VaultPageBuffer {
  /** @type {PageLoader<T>} */ #load;
  /** @type {(page: T | null) => void} */ #onPage;
  /** @type {string | null} */ #key = null;
  /** @type {AbortController | null} */ #controller = null;
  /** @type {Promise<T> | null} */ #pending = null;

  /**
   * @param {PageLoader<T>} load
   * @param {(page: T | null) => void} onPage
   */
  constructor(load, onPage) {
    this.#load = load;
    this.#onPage = onPage;
  }

  /** The key of the page being prepared, if any. */
  get key() {
    return this.#key;
  }

  /**
   * Starts preparing the page for `key`, or gives the one already pending or done.
   * @param {string} key
   * @returns {Promise<T>}
   */
  prepare(key) {
    if (this.#pending && this.#key === key) return this.#pending;
    this.#controller?.abort();
    this.#onPage(null);
    const controller = new AbortController();
    this.#key = key;
    this.#controller = controller;
    const pending = (async () => {
      const page = await this.#load(key, controller.signal);
      if (controller.signal.aborted || this.#controller !== controller) throw cancellation();
      this.#onPage(page);
      return page;
    })();
    this.#pending = pending;
    // A failed page is forgotten so the next prepare starts over; nobody waiting is not an error.
    pending.catch(() => {
      if (this.#pending === pending) {
        this.#pending = null;
        this.#key = null;
        this.#controller = null;
      }
    });
    return pending;
  }

  /**
   * Gives the prepared page for `key`, waiting for it or starting it when needed.
   * @param {string} key
   */
  take(key) {
    return this.prepare(key);
  }

  /** Cancels and forgets the prepared page. */
  clear() {
    this.#controller?.abort();
    this.#controller = null;
    this.#pending = null;
    this.#key = null;
    this.#onPage(null);
  }
}
