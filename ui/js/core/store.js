// The page state shared by every feature, as one store that announces each change. Each key
// has one owner that writes it (named below); everyone else reads it and listens.

/**
 * @typedef {import('../model/vault_search.js').Filters} Filters
 * @typedef {{id: string, name: string, role: string}} User
 * @typedef {{enabled?: boolean, name?: string}} Studio
 * @typedef {{version: number, layout: Record<string, any>, recents: string[], basket: any[]}} Personal
 * @typedef {{id: string, version: number, at: number}} UndoableChange
 * @typedef {import('../vault/vault.js').Asset} Asset
 * @typedef {import('../vault/vault.js').CatalogAnswer} CatalogAnswer
 * @typedef {import('./events.js').EventMap} EventMap
 */

/**
 * @typedef {object} PageState
 * @property {Filters} filters the filters of the results on screen (search/catalog.js, and the address on back or forward)
 * @property {CatalogAnswer | null} catalog the last catalog answer (search/catalog.js)
 * @property {Asset[]} assets the loaded assets, in order (search/catalog.js)
 * @property {number} nextOffset offset of the next page (search/catalog.js)
 * @property {string[]} selection selected asset ids, loaded ones only (core/selection.js)
 * @property {string | null} inspected the inspected asset id (inspector/inspector.js)
 * @property {boolean} inspectorOpen whether the inspector panel shows (inspector/inspector.js)
 * @property {User | null} user the signed-in user, null until "/api/me" answers (shell/user.js)
 * @property {User[]} users users offered for switching (shell/user.js)
 * @property {Studio | null} studio (shell/user.js)
 * @property {string} workspace (shell/workspaces.js)
 * @property {Personal} personal (shell/personal.js)
 * @property {number} inFlight changes in flight (core/api.js)
 * @property {UndoableChange | null} undoable the last undoable change (core/api.js, core/toast.js)
 * @property {string} viewTitle (search/views.js)
 * @property {{visual?: string, preview?: string}} libraryScope the library and preview scopes the
 *   person browses in, which the views go back to; empty for the start scopes (search/views.js)
 * @property {number | null} libraryTotal records in the library scope, once an answer counted them (search/views.js)
 */

/** @returns {PageState} */
export function initialState() {
  return {
    filters: {},
    catalog: null,
    assets: [],
    nextOffset: 0,
    selection: [],
    inspected: null,
    inspectorOpen: false,
    user: null,
    users: [],
    studio: null,
    workspace: 'find',
    personal: { version: 0, layout: {}, recents: [], basket: [] },
    inFlight: 0,
    undoable: null,
    viewTitle: 'All assets',
    libraryScope: {},
    libraryTotal: null,
  };
}

/**
 * The store: `state` is read freely; `set` changes it and announces the changed keys as
 * "change" (detail: keys) and "change:<key>" events. Features announce moments through `emit`;
 * both take only the names of events.js, with their detail's type.
 */
export class Store extends EventTarget {
  /** @param {Partial<PageState>} [state] */
  constructor(state) {
    super();
    /** @type {PageState} */
    this.state = { ...initialState(), ...state };
  }

  /** @param {Partial<PageState>} patch */
  set(patch) {
    /** @type {(keyof PageState)[]} */
    const keys = [];
    for (const [key, value] of Object.entries(patch)) {
      if (/** @type {any} */ (this.state)[key] === value) continue;
      /** @type {any} */ (this.state)[key] = value;
      keys.push(/** @type {keyof PageState} */ (key));
    }
    if (!keys.length) return;
    for (const key of keys) this.dispatchEvent(new CustomEvent(`change:${key}`, { detail: this.state }));
    this.dispatchEvent(new CustomEvent('change', { detail: keys }));
  }

  /**
   * Announces a moment to the other features.
   * @template {keyof import('./events.js').Announcements} K
   * @param {K} name
   * @param {import('./events.js').Announcements[K]} [detail]
   */
  emit(name, detail) {
    this.dispatchEvent(new CustomEvent(name, { detail }));
  }

  /**
   * Listens to an event; gives back the function that stops listening.
   * @template {keyof EventMap} K
   * @param {K} name
   * @param {(detail: EventMap[K]) => void} handler
   */
  on(name, handler) {
    /** @param {Event} event */
    const listener = (event) => handler(/** @type {CustomEvent} */ (event).detail);
    this.addEventListener(name, listener);
    return () => this.removeEventListener(name, listener);
  }
}
