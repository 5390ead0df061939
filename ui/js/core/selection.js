// The selected assets: the one writer of the page state's `selection`. The grid's gestures, the
// keyboard, the address (back and forward) and "Select loaded" ask it; everyone else reads the
// store and listens to "change:selection". A selection holds loaded assets only: when the loaded
// assets change, the ones no longer loaded leave it.

/** @typedef {{id: string}} Loaded */

/**
 * The selection with one asset put in or taken out (`on` omitted: turned over).
 * @param {readonly string[]} selection
 * @param {string} id
 * @param {boolean} [on]
 */
export function toggled(selection, id, on) {
  const next = new Set(selection);
  if (on ?? !next.has(id)) next.add(id);
  else next.delete(id);
  return [...next];
}

/**
 * The loaded assets from place `from` to place `to`, both included, in either order.
 * @param {readonly Loaded[]} assets
 * @param {number} from
 * @param {number} to
 */
export function ranged(assets, from, to) {
  const [low, high] = from < to ? [from, to] : [to, from];
  return assets.slice(Math.max(0, low), high + 1).map((a) => a.id);
}

/**
 * The selection without the assets that are not loaded.
 * @param {readonly string[]} selection
 * @param {readonly Loaded[]} assets
 */
export function keptLoaded(selection, assets) {
  const ids = new Set(assets.map((a) => a.id));
  return selection.filter((id) => ids.has(id));
}

/**
 * Whether every loaded asset is selected (and there is one).
 * @param {readonly string[]} selection
 * @param {readonly Loaded[]} assets
 */
export function allLoaded(selection, assets) {
  const selected = new Set(selection);
  return assets.length > 0 && assets.every((a) => selected.has(a.id));
}

/**
 * @param {object} deps
 * @param {import('./store.js').Store} deps.store
 */
export function createSelection({ store }) {
  /** @param {string[]} selection */
  const write = (selection) => store.set({ selection });

  store.on('change:assets', () => {
    const { selection, assets } = store.state;
    const kept = keptLoaded(selection, assets);
    if (kept.length !== selection.length) write(kept);
  });

  return {
    /** The selection is these assets. @param {readonly string[]} ids */
    select: (ids) => write([...ids]),
    /** Puts an asset in or takes it out (`on` omitted: the other way). @param {string} id @param {boolean} [on] */
    toggle: (id, on) => write(toggled(store.state.selection, id, on)),
    /** The selection is the loaded assets from place `from` to place `to`. @param {number} from @param {number} to */
    range: (from, to) => write(ranged(store.state.assets, from, to)),
    clear: () => write([]),
    /** Selects every loaded asset. */
    selectLoaded: () => write(store.state.assets.map((a) => a.id)),
    /** Whether every loaded asset is selected. */
    allLoaded: () => allLoaded(store.state.selection, store.state.assets),
  };
}

/** @typedef {ReturnType<typeof createSelection>} Selection */
