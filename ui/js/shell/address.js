// The address bar as page state, and the only module that reads or writes `location`: filters
// and the inspected asset live in the address; each history entry keeps its own scroll position
// and selection; back and forward restore them. Leaving the page (sign-in, reload) goes through
// here too.

import { VaultSearch } from '../model/vault_search.js';
import { START_FILTERS, RESTORED_SCOPES } from '../model/filter_defaults.js';
import { EVENTS } from '../core/events.js';
import { keptLoaded } from '../core/selection.js';

/** @typedef {{scroll: number, selection: string[]}} EntryState */
/** @typedef {import('../core/events.js').HistoryMode} HistoryMode */

/** The scroll position is written into the history entry at most this often. */
const SCROLL_RECORD_MS = 120;

/**
 * Filters of an address, without paging keys and the inspected asset.
 * @param {string} search
 * @param {Readonly<Record<string, string>>} defaults
 */
export function filtersFromAddress(search, defaults) {
  const parsed = VaultSearch.parse(search);
  const asset = typeof parsed.asset === 'string' && parsed.asset ? parsed.asset : null;
  delete parsed.asset;
  delete parsed.offset;
  delete parsed.limit;
  return { filters: { ...defaults, ...parsed }, asset };
}

/**
 * The address for filters and an inspected asset.
 * @param {Record<string, any>} filters
 * @param {string | null} inspected
 */
export function addressFor(filters, inspected) {
  const query = VaultSearch.params({ ...filters, asset: inspected || '' });
  return query ? `/?${query}` : '/';
}

/**
 * What the page's address asks for at start: its filters over the start filters, and the asset
 * to inspect once.
 * @param {Window} [win]
 */
export function startFromAddress(win = window) {
  return filtersFromAddress(win.location.search, START_FILTERS);
}

/**
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/selection.js').Selection} deps.selection restored with each entry
 * @param {HTMLElement} deps.scroller the element whose scroll position each entry keeps
 * @param {import('../core/events.js').Commands} deps.commands inspect and close the inspector on back and forward
 * @param {Window} [deps.window]
 */
export function createAddress({ store, selection, scroller, commands, window: win = window }) {
  const { history, location } = win;
  /** @type {((options: {history: 'none'}) => Promise<boolean>) | null} */
  let load = null;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;

  /** @param {Partial<EntryState>} patch */
  function remember(patch) {
    const state = /** @type {EntryState} */ ({ scroll: 0, selection: [], ...(history.state || {}), ...patch });
    history.replaceState(state, '');
  }

  /**
   * Writes filters and the inspected asset into the address; a new entry only when it changed.
   * @param {HistoryMode} mode
   */
  function write(mode) {
    if (mode === 'none') return;
    const url = addressFor(store.state.filters, store.state.inspected);
    if (url === location.pathname + location.search) return;
    if (mode === 'replace') {
      history.replaceState(history.state, '', url);
    } else {
      // The entry being left keeps where the grid was; the new one starts there too when only
      // the inspected asset changes, since the grid stays put.
      clearTimeout(timer);
      timer = undefined;
      remember({ scroll: scroller.scrollTop });
      const sameResults = VaultSearch.params(store.state.filters) === VaultSearch.params(filtersFromAddress(location.search, {}).filters);
      history.pushState({ scroll: sameResults ? scroller.scrollTop : 0, selection: [...store.state.selection] }, '', url);
    }
    store.emit(EVENTS.addressChange, { query: location.search });
  }

  store.on('change:selection', () => remember({ selection: [...store.state.selection] }));
  // The entry follows the scroll position; history writes are spaced out while scrolling.
  scroller.addEventListener('scroll', () => {
    if (timer) return;
    timer = setTimeout(() => {
      timer = undefined;
      remember({ scroll: scroller.scrollTop });
    }, SCROLL_RECORD_MS);
  }, { passive: true });

  /** Back and forward steps taken; a step whose results come after a later step's is dropped. */
  let travels = 0;

  win.addEventListener('popstate', async (event) => {
    const mine = ++travels;
    const state = /** @type {Partial<EntryState>} */ (event.state || {});
    const { filters, asset } = filtersFromAddress(location.search, RESTORED_SCOPES);
    const selected = Array.isArray(state.selection) ? state.selection.map(String) : [];
    const same = VaultSearch.params(filters) === VaultSearch.params(store.state.filters);
    store.emit(EVENTS.addressChange, { query: location.search });
    store.set({ filters });
    selection.select(selected);
    // The entry's inspection first: an inspection still on its way from before the step is
    // dropped, so it cannot write its own address over this entry's.
    if (asset) commands.inspect(asset, 'none');
    else commands.closeInspector('none');
    if (!same && load) await load({ history: 'none' });
    if (mine !== travels) return;
    selection.select(keptLoaded(selected, store.state.assets));
    scroller.scrollTop = Number(state.scroll) || 0;
  });

  return {
    write,
    /** Connects the results load that back and forward use. @param {(options: {history: 'none'}) => Promise<boolean>} fn */
    setLoad(fn) {
      load = fn;
    },
    /** The address's query string, with its "?" (or ''). */
    query: () => location.search,
    /** The path and query of the page, for coming back after signing in. */
    here: () => location.pathname + location.search,
    /** The page's origin. */
    origin: () => location.origin,
    /** Leaves the page for another address. @param {string} url */
    navigate: (url) => location.assign(url),
    /** Loads the page afresh. */
    reload: () => location.reload(),
  };
}

/** @typedef {ReturnType<typeof createAddress>} Address */
