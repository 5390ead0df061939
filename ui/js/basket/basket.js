// The export basket: an ordered map from asset id to title that belongs to the account. It is
// mirrored in the personal state's `basket` and saved after every change, one save after
// another; a save that finds another window's basket reloads that one instead of overwriting it.

import { mountBasketDialog } from './basket_dialog.js';
import { basketConflict, addedMessage, fullMessage, CONFLICT_MESSAGE, UNAVAILABLE_TITLE, BASKET_MAX, IMPORT_MAX, OLD_BASKET_KEY, oldBasketIds, plural } from './basket_rules.js';

/** How many titles load at once. */
const TITLE_LOADS = 6;

/**
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../shell/personal.js').PersonalService} deps.personal
 * @param {HTMLElement} deps.count the sidebar's count of basket items
 * @param {Storage} [deps.storage] where an older page kept its basket
 */
export function createBasket({ store, vault, toast, personal, count, storage = globalThis.localStorage }) {
  /** @type {Map<string, string>} id → title, in the order added */
  let items = new Map();
  /** What this page last saved or loaded; a save compares the stored state with it. */
  let lastSaved = { version: 0, basket: /** @type {string[]} */ ([]) };
  /** @type {Set<() => void>} */
  const watchers = new Set();
  let userId = '';
  /** @type {Promise<void>} */
  let started = Promise.resolve();

  function changed() {
    const n = items.size;
    count.textContent = n ? n.toLocaleString('en-US') : '';
    count.hidden = !n;
    for (const watch of watchers) watch();
  }

  /**
   * Titles for ids: known ones from the loaded results or the basket, the rest asked for.
   * @param {string[]} ids
   * @returns {Promise<Map<string, string>>}
   */
  async function titled(ids) {
    const known = new Map(store.state.assets.map((a) => [a.id, a.metadata.title]));
    const out = new Map(ids.map((id) => [id, known.get(id) ?? items.get(id) ?? '']));
    const unknown = ids.filter((id) => !out.get(id));
    let next = 0;
    const load = async () => {
      while (next < unknown.length) {
        const id = unknown[next++];
        try {
          out.set(id, (await vault.asset(id)).metadata.title || UNAVAILABLE_TITLE);
        } catch {
          out.set(id, UNAVAILABLE_TITLE);
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(TITLE_LOADS, unknown.length) }, load));
    return out;
  }

  /** Takes the stored basket as this page's own. @param {{version: number, basket: any[]}} stored */
  async function adopt(stored) {
    const ids = stored.basket.filter((id) => typeof id === 'string');
    lastSaved = { version: stored.version, basket: ids };
    items = await titled(ids);
    personal.remember({ version: stored.version, basket: ids });
    changed();
  }

  /** Reads the user and the stored basket with its titles. */
  function start() {
    started = (async () => {
      try {
        const [me, stored] = await Promise.all([vault.me(), vault.personal()]);
        userId = me.user?.id || '';
        await adopt(stored);
      } catch (err) {
        toast(`Your basket could not load: ${/** @type {Error} */ (err).message}`, true);
      }
    })();
    return started;
  }

  /** Saves the basket as it is when its turn comes; gives false when it was not saved. */
  function save() {
    return personal.after(async () => {
      await started;
      const stored = await vault.personal();
      const storedIds = stored.basket.filter((id) => typeof id === 'string');
      if (basketConflict({ version: stored.version, basket: storedIds }, lastSaved)) {
        await adopt(stored);
        throw new Error(CONFLICT_MESSAGE);
      }
      const ids = [...items.keys()];
      const saved = await vault.savePersonal({ version: stored.version, basket: ids });
      lastSaved = { version: saved.version, basket: ids };
      personal.remember({ version: saved.version, basket: ids });
      return true;
    }).catch((err) => {
      toast(`Basket not saved: ${/** @type {Error} */ (err).message}`, true);
      return false;
    });
  }

  /**
   * Adds assets at the end (those already in keep their place). A basket that cannot take them
   * all says so, with what it now holds, instead of the usual line; `quiet` leaves the usual line
   * to the caller.
   * @param {string[]} ids
   * @param {{quiet?: boolean}} [options]
   * @returns {Promise<{saved: boolean, full: boolean}>} whether the basket was saved, and whether
   *   some of the assets found no room
   */
  async function add(ids, { quiet = false } = {}) {
    await started;
    const fresh = [...new Set(ids)].filter((id) => !items.has(id));
    const room = BASKET_MAX - items.size;
    const full = fresh.length > room;
    const titles = await titled(fresh.slice(0, Math.max(0, room)));
    for (const [id, title] of titles) items.set(id, title);
    changed();
    if (full) toast(fullMessage(items.size), true);
    else if (!quiet) toast(addedMessage(items.size));
    return { saved: await save(), full };
  }

  /** @param {string} id */
  function remove(id) {
    if (!items.delete(id)) return Promise.resolve(true);
    changed();
    return save();
  }

  function clear() {
    items = new Map();
    changed();
    return save();
  }

  /** Waits for pending saves, then reads the stored basket again. */
  async function reload() {
    await personal.after(async () => {});
    await started;
    try {
      const stored = await vault.personal();
      const ids = stored.basket.filter((id) => typeof id === 'string');
      const mine = [...items.keys()];
      if (stored.version !== lastSaved.version || ids.length !== mine.length || ids.some((id, i) => id !== mine[i])) {
        await adopt(stored);
      }
    } catch (err) {
      toast(`Your basket could not load: ${/** @type {Error} */ (err).message}`, true);
    }
  }

  /** The ids an older page left in this browser for the signed-in user. */
  function oldBasket() {
    if (!userId) return [];
    try {
      return oldBasketIds(storage.getItem(OLD_BASKET_KEY + userId)).slice(0, IMPORT_MAX);
    } catch {
      return [];
    }
  }

  /** Moves the old basket's items into this one, then forgets the old basket. */
  async function importOld() {
    const ids = oldBasket();
    if (!ids.length) return;
    const { saved, full } = await add(ids, { quiet: true });
    if (!saved || full) return;
    storage.removeItem(OLD_BASKET_KEY + userId);
    // The dialog's offer to import goes with the old basket.
    changed();
    toast(`Imported ${plural(ids.length, 'item')}. ${addedMessage(items.size)}`);
  }

  return {
    start,
    add,
    remove,
    clear,
    reload,
    oldBasket,
    importOld,
    /** The items, in order. @returns {{id: string, title: string}[]} */
    list: () => [...items].map(([id, title]) => ({ id, title })),
    ids: () => [...items.keys()],
    size: () => items.size,
    /** Calls `watch` after every change. @param {() => void} watch */
    watch(watch) {
      watchers.add(watch);
      return () => watchers.delete(watch);
    },
  };
}

/** @typedef {ReturnType<typeof createBasket>} Basket */

/**
 * The basket feature: the basket itself, its dialog (the Deliver workspace) and its commands.
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../shell/personal.js').PersonalService} deps.personal
 * @param {import('../core/dialogs.js').Dialogs} deps.dialogs
 * @param {HTMLElement} deps.count the sidebar's count of basket items
 */
export function mountBasket({ store, vault, toast, personal, dialogs, count }) {
  const basket = createBasket({ store, vault, toast, personal, count });
  const dialog = mountBasketDialog({ dialogs, store, vault, toast, basket });
  basket.start();
  /** @type {Partial<import('../core/events.js').Commands>} */
  const commands = {
    addToBasket: (ids) => { basket.add(ids); },
    openBasket: dialog.open,
  };
  return { basket, commands };
}
