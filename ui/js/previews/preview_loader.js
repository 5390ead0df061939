// The page's one loading lane for preview pictures: which URLs are fetched, in which order and
// how many at once, and a small cache of decoded pictures.

/** At most this many visible pictures are fetched at once. */
export const FOREGROUND_FETCHES = 4;
/** At most this many speculative URLs are wanted per update. */
export const SPECULATIVE_URLS = 18;
/** At most this many entries are cached (pictures still shown on the page come on top). */
export const CACHED_ENTRIES = 36;
/** Request header and value that mark a speculative fetch. */
export const PRIORITY_HEADER = 'X-Rader-Preview-Priority';
export const PREFETCH = 'prefetch';

/** @typedef {0 | 1 | null} Priority 0 visible, 1 speculative, null no longer wanted */
/** @typedef {{headersMs: number, bodyMs: number, decodeMs: number}} Timings */
/** @typedef {Error & {status?: number}} PreviewError */

/**
 * @typedef {object} LoaderEntry
 * @property {string} url
 * @property {Priority} priority
 * @property {'queued' | 'running' | 'ready' | 'failed'} state
 * @property {string | null} objectURL
 * @property {number} used
 * @property {Priority} startedPriority
 * @property {AbortController | null} controller
 * @property {Timings | null} timings
 * @property {PreviewError | null} error
 */

/**
 * @typedef {object} LoaderOptions
 * @property {(url: string, init: RequestInit & {priority?: string}) => Promise<Response>} [fetch]
 * @property {(url: string) => void} [promote] tells the server a running speculative fetch is now visible
 * @property {(url: string, picture: string, priority: Priority, timings: Timings | null) => void} [onReady]
 * @property {(url: string, error: PreviewError) => void} [onError]
 * @property {(url: string, picture: string) => boolean} [onEvict] true when a mounted picture still shows it
 * @property {(url: string) => string | null | undefined} [recover] a picture still held elsewhere
 * @property {(blob: Blob) => string} [createHandle]
 * @property {(handle: string) => void} [releaseHandle]
 * @property {(handle: string, signal: AbortSignal) => Promise<void>} [decode]
 * @property {() => number} [now]
 */

/** @param {string} handle */
async function decodeInPage(handle) {
  const img = new Image();
  img.src = handle;
  await img.decode();
}

export class VaultPreviewLoader {
  /** @type {Map<string, LoaderEntry>} */ #entries = new Map();
  /** @type {string[]} */ #order = [];
  #enabled = false;
  #closed = false;
  /** @type {Required<LoaderOptions>} */ #o;

  /** @param {LoaderOptions} options */
  constructor(options = {}) {
    this.#o = {
      fetch: (url, init) => globalThis.fetch(url, init),
      promote: () => {},
      onReady: () => {},
      onError: () => {},
      onEvict: () => false,
      recover: () => null,
      createHandle: (blob) => URL.createObjectURL(blob),
      releaseHandle: (handle) => URL.revokeObjectURL(handle),
      decode: decodeInPage,
      now: () => performance.now(),
      ...options,
    };
  }

  /**
   * Replaces the wanted URLs: visible ones first, then speculative ones when enabled.
   * @param {string[]} visible
   * @param {string[]} speculative
   * @param {boolean} enabled
   */
  setTargets(visible, speculative, enabled) {
    if (this.#closed) return;
    this.#enabled = enabled;
    /** @type {Map<string, 0 | 1>} */
    const targets = new Map();
    for (const url of visible) if (url && !targets.has(url)) targets.set(url, 0);
    if (enabled) {
      let count = 0;
      for (const url of speculative) {
        if (count >= SPECULATIVE_URLS) break;
        if (!url || targets.has(url)) continue;
        targets.set(url, 1);
        count++;
      }
    }
    this.#order = [...targets.keys()];

    for (const [url, entry] of [...this.#entries]) {
      const before = entry.priority;
      const after = targets.get(url) ?? null;
      entry.priority = after;
      if (entry.state === 'running') {
        if (after === null) entry.controller?.abort();
        else if (after === 0 && entry.startedPriority === 1 && !entry.controller?.signal.aborted) {
          entry.startedPriority = 0;
          this.#o.promote(url);
        }
      } else if (entry.state === 'failed') {
        if (after === 0 && before !== 0) entry.state = 'queued';
      } else if (entry.state === 'queued' && after === null) {
        this.#entries.delete(url);
      }
    }

    const now = this.#o.now();
    for (const [url, priority] of targets) {
      let entry = this.#entries.get(url);
      if (!entry) {
        const recovered = this.#o.recover(url);
        entry = {
          url, priority, state: recovered ? 'ready' : 'queued', objectURL: recovered || null, used: now,
          startedPriority: null, controller: null, timings: null, error: null,
        };
        this.#entries.set(url, entry);
      }
      entry.used = now;
      if (entry.state === 'ready' && entry.objectURL) this.#o.onReady(url, entry.objectURL, priority, entry.timings);
    }

    this.#cancelSpeculationIfVisibleWaits();
    this.#trim();
    this.#pump();
  }

  /**
   * Queues a failed URL again as visible.
   * @param {string} url
   */
  retry(url) {
    if (this.#closed) return;
    const entry = this.#entries.get(url);
    if (entry && entry.state === 'running') return;
    if (entry) {
      entry.state = 'queued';
      entry.priority = 0;
      entry.error = null;
    } else {
      this.#entries.set(url, {
        url, priority: 0, state: 'queued', objectURL: null, used: this.#o.now(),
        startedPriority: null, controller: null, timings: null, error: null,
      });
    }
    if (!this.#order.includes(url)) this.#order.unshift(url);
    this.#cancelSpeculationIfVisibleWaits();
    this.#pump();
  }

  /** Stops for good and releases every cached picture. */
  close() {
    if (this.#closed) return;
    this.#closed = true;
    for (const entry of this.#entries.values()) {
      if (entry.state === 'running') entry.controller?.abort();
      else this.#release(entry);
    }
    for (const [url, entry] of this.#entries) if (entry.state !== 'running') this.#entries.delete(url);
    this.#order = [];
  }

  /**
   * The state of a URL's entry, if one exists.
   * @param {string} url
   */
  state(url) {
    return this.#entries.get(url)?.state ?? null;
  }

  /** Counts for measurements and tests. */
  stats() {
    let running = 0, foreground = 0, ready = 0;
    for (const entry of this.#entries.values()) {
      if (entry.state === 'running') {
        running++;
        if (entry.startedPriority === 0) foreground++;
      } else if (entry.state === 'ready') ready++;
    }
    return { entries: this.#entries.size, running, foreground, ready };
  }

  #isVisibleWaiting() {
    for (const url of this.#order) {
      const entry = this.#entries.get(url);
      if (entry && entry.priority === 0 && (entry.state === 'queued' || entry.state === 'running')) return true;
    }
    return false;
  }

  // Visible pictures always win: any visible picture waiting stops every speculative fetch.
  #cancelSpeculationIfVisibleWaits() {
    if (!this.#isVisibleWaiting()) return;
    for (const entry of this.#entries.values()) {
      if (entry.state === 'running' && entry.startedPriority === 1) entry.controller?.abort();
    }
  }

  #pump() {
    if (this.#closed) return;
    let foreground = 0, running = 0;
    for (const entry of this.#entries.values()) {
      if (entry.state !== 'running') continue;
      running++;
      if (entry.startedPriority === 0) foreground++;
    }
    for (const url of this.#order) {
      if (foreground >= FOREGROUND_FETCHES) break;
      const entry = this.#entries.get(url);
      if (entry && entry.priority === 0 && entry.state === 'queued') {
        this.#start(entry);
        foreground++;
        running++;
      }
    }
    if (!this.#enabled || running > 0 || this.#isVisibleWaiting()) return;
    for (const url of this.#order) {
      const entry = this.#entries.get(url);
      if (entry && entry.priority === 1 && entry.state === 'queued') {
        this.#start(entry);
        return;
      }
    }
  }

  /** @param {LoaderEntry} entry */
  async #start(entry) {
    const { url } = entry;
    const controller = new AbortController();
    const speculative = entry.priority === 1;
    entry.state = 'running';
    entry.startedPriority = entry.priority;
    entry.controller = controller;
    entry.error = null;
    const started = this.#o.now();
    /** @type {string | null} */
    let handle = null;
    try {
      /** @type {Record<string, string>} */
      const headers = speculative ? { [PRIORITY_HEADER]: PREFETCH } : {};
      const response = await this.#o.fetch(url, {
        signal: controller.signal, credentials: 'same-origin', headers, priority: speculative ? 'low' : 'high',
      });
      const headersAt = this.#o.now();
      if (!response.ok) {
        let message = '';
        try {
          const body = await response.json();
          if (body && typeof body.error === 'string') message = body.error;
        } catch {
          // Not JSON: the status says enough.
        }
        /** @type {PreviewError} */
        const error = new Error(message || `Preview response ${response.status}`);
        error.status = response.status;
        throw error;
      }
      const blob = await response.blob();
      const bodyAt = this.#o.now();
      handle = this.#o.createHandle(blob);
      await this.#o.decode(handle, controller.signal);
      if (controller.signal.aborted) throw new DOMException('Preview fetch cancelled.', 'AbortError');
      entry.state = 'ready';
      entry.objectURL = handle;
      handle = null;
      entry.timings = { headersMs: headersAt - started, bodyMs: bodyAt - headersAt, decodeMs: this.#o.now() - bodyAt };
      entry.used = this.#o.now();
      if (entry.priority !== null && !this.#closed) this.#o.onReady(url, entry.objectURL, entry.priority, entry.timings);
    } catch (err) {
      if (handle) this.#o.releaseHandle(handle);
      if (controller.signal.aborted) {
        entry.state = 'queued';
        if (entry.priority === null) this.#entries.delete(url);
      } else {
        entry.state = 'failed';
        entry.error = /** @type {PreviewError} */ (err instanceof Error ? err : new Error(String(err)));
        if (entry.priority !== null && !this.#closed) this.#o.onError(url, entry.error);
      }
    } finally {
      entry.controller = null;
      if (this.#closed) {
        this.#release(entry);
        this.#entries.delete(url);
      } else {
        this.#trim();
        this.#pump();
      }
    }
  }

  // Evicts least recently used entries that are neither running nor wanted.
  #trim() {
    while (this.#entries.size > CACHED_ENTRIES) {
      /** @type {LoaderEntry | null} */
      let oldest = null;
      for (const entry of this.#entries.values()) {
        if (entry.state === 'running' || entry.priority !== null) continue;
        if (!oldest || entry.used < oldest.used) oldest = entry;
      }
      if (!oldest) return;
      this.#entries.delete(oldest.url);
      if (oldest.objectURL && !this.#o.onEvict(oldest.url, oldest.objectURL)) this.#release(oldest);
      oldest.objectURL = null;
    }
  }

  /** @param {LoaderEntry} entry */
  #release(entry) {
    if (entry.objectURL) this.#o.releaseHandle(entry.objectURL);
    entry.objectURL = null;
  }
}
