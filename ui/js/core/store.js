// The page state shared by every feature, as one store that announces each change.

/**
 * @typedef {import('../search/vault_search.js').Filters} Filters
 * @typedef {{id: string, name: string, role: string}} User
 * @typedef {{enabled?: boolean, name?: string}} Studio
 * @typedef {{version: number, layout: Record<string, any>, recents: string[], basket: any[]}} Personal
 * @typedef {{id: string, version: number, at: number}} UndoableChange
 * @typedef {Record<string, any>} Asset
 * @typedef {Record<string, any>} CatalogAnswer
 */

/**
 * @typedef {object} PageState
 * @property {Filters} filters the current filters
 * @property {CatalogAnswer | null} catalog the last catalog answer
 * @property {Asset[]} assets the loaded assets, in order
 * @property {number} nextOffset offset of the next page
 * @property {string[]} selection selected asset ids
 * @property {string | null} inspected the inspected asset id
 * @property {User | null} user the signed-in user
 * @property {User[]} users users offered for switching
 * @property {Studio | null} studio
 * @property {string} workspace
 * @property {Personal} personal
 * @property {number} inFlight changes in flight
 * @property {UndoableChange | null} undoable the last undoable change
 * @property {string} viewTitle
 */

export const ROLES = Object.freeze(['viewer', 'contributor', 'reviewer', 'librarian', 'admin']);

/** @returns {PageState} */
export function initialState() {
  return {
    filters: { visual: 'true', preview: 'all' },
    catalog: null,
    assets: [],
    nextOffset: 0,
    selection: [],
    inspected: null,
    user: null,
    users: [],
    studio: null,
    workspace: 'find',
    personal: { version: 0, layout: {}, recents: [], basket: [] },
    inFlight: 0,
    undoable: null,
    viewTitle: 'All assets',
  };
}

/**
 * The store: `state` is read freely; `set` changes it and announces the changed keys as
 * "change" (detail: keys) and "change:<key>" events. Features also announce moments such as
 * "results" through `emit`.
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
    /** @type {string[]} */
    const keys = [];
    for (const [key, value] of Object.entries(patch)) {
      if (/** @type {any} */ (this.state)[key] === value) continue;
      /** @type {any} */ (this.state)[key] = value;
      keys.push(key);
    }
    if (!keys.length) return;
    for (const key of keys) this.dispatchEvent(new CustomEvent(`change:${key}`, { detail: this.state }));
    this.dispatchEvent(new CustomEvent('change', { detail: keys }));
  }

  /**
   * Announces a moment to the other features.
   * @param {string} name
   * @param {any} [detail]
   */
  emit(name, detail) {
    this.dispatchEvent(new CustomEvent(name, { detail }));
  }

  /**
   * Listens to an event; gives back the function that stops listening.
   * @param {string} name
   * @param {(detail: any) => void} handler
   */
  on(name, handler) {
    /** @param {Event} event */
    const listener = (event) => handler(/** @type {CustomEvent} */ (event).detail);
    this.addEventListener(name, listener);
    return () => this.removeEventListener(name, listener);
  }

  /** Whether the signed-in user has one of the roles. @param {...string} roles */
  hasRole(...roles) {
    return !!this.state.user && roles.includes(this.state.user.role);
  }
}
