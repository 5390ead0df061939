// The one request helper: GET without a body, JSON POST with one; server errors become messages.

/**
 * A failed request: the server's message, and its status when there was an answer; `body` is the
 * answer read as JSON, or its text when it was not JSON; `upstream` is the local proxy's word for
 * a forward that failed before the server answered (`x-zavo-upstream-failure`), or ''.
 */
export class ApiError extends Error {
  /**
   * @param {string} message
   * @param {number} status
   * @param {any} [body]
   * @param {string} [upstream]
   */
  constructor(message, status, body, upstream = '') {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.body = body;
    this.upstream = upstream;
  }
}

export const SIGN_IN_MESSAGE = 'Sign in to continue.';
export const UNREADABLE_MESSAGE = 'The studio service sent an answer the page cannot read. Try again, or check the service.';
/** A single-asset change can be undone this long after it was saved. */
export const UNDO_WINDOW_MS = 2000;

/**
 * @typedef {(url: string, body?: any, options?: RequestInit) => Promise<any>} Api
 */

/**
 * @param {object} deps
 * @param {import('./store.js').Store} deps.store
 * @param {typeof fetch} [deps.fetch]
 * @param {() => string} deps.here the page's path and query, to come back to after signing in
 * @param {(url: string) => void} deps.navigate leaves the page
 * @param {() => number} [deps.now]
 * @returns {Api}
 */
export function createApi({ store, fetch = globalThis.fetch.bind(globalThis), here, navigate, now = Date.now }) {
  return async function api(url, body, options = {}) {
    const change = body !== undefined;
    if (change) store.set({ inFlight: store.state.inFlight + 1 });
    try {
      /** @type {RequestInit} */
      const init = change
        ? { ...options, method: 'POST', headers: { 'Content-Type': 'application/json', ...(options.headers || {}) },
          body: JSON.stringify(body) }
        : { ...options, method: 'GET' };
      init.credentials = init.credentials || 'same-origin';
      const response = await fetch(url, init);
      const text = await response.text();
      /** @type {any} */
      let data = null;
      let unreadable = false;
      try {
        data = text ? JSON.parse(text) : null;
      } catch {
        unreadable = true;
      }
      if (response.status === 401 && data && data.login === true) {
        navigate(`/login?returnTo=${encodeURIComponent(here())}`);
        throw new ApiError(SIGN_IN_MESSAGE, 401, data);
      }
      if (!response.ok) {
        const message = data && typeof data.error === 'string' && data.error
          ? data.error : `Request failed (${response.status}).`;
        throw new ApiError(message, response.status, unreadable ? text : data,
          response.headers.get('x-zavo-upstream-failure') || '');
      }
      // Every answer is JSON; anything else (a proxy's error page, a cut-off body) is a failure,
      // never an empty success.
      if (unreadable) throw new ApiError(UNREADABLE_MESSAGE, response.status, text);
      if (change && isSingleBulk(url, body)) {
        const item = body.items[0];
        store.set({ undoable: { id: String(item.id), version: Number(item.version) + 1, at: now() } });
      }
      return data;
    } finally {
      if (change) store.set({ inFlight: store.state.inFlight - 1 });
    }
  };
}

/**
 * @param {string} url
 * @param {any} body
 */
function isSingleBulk(url, body) {
  const path = url.split('?')[0];
  return path === '/api/bulk' && Array.isArray(body?.items) && body.items.length === 1;
}

/** Whether an error is the cancellation of a request. @param {unknown} error */
export function isCancellation(error) {
  return error instanceof DOMException && error.name === 'AbortError'
    || (error instanceof Error && error.name === 'AbortError');
}
