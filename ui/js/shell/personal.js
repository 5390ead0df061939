// Personal preferences: the stored layout, recent searches and basket, saved one after another.

/** @typedef {import('../core/store.js').Personal} Personal */

export const CARD_SIZE = Object.freeze({ min: 120, max: 520, initial: 260 });
export const INSPECTOR_WIDTH = Object.freeze({ min: 300, max: 700, initial: 380 });

/**
 * A number within bounds, or the default.
 * @param {unknown} value
 * @param {{min: number, max: number, initial: number}} range
 */
export function clampSize(value, range) {
  const n = Number(value);
  if (value === null || value === undefined || value === '' || !Number.isFinite(n)) return range.initial;
  return Math.min(range.max, Math.max(range.min, Math.round(n)));
}

/**
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 */
export function createPersonal({ store, vault, toast }) {
  /** @type {Promise<unknown>} */
  let queue = Promise.resolve();

  /** Reads the stored state once at start. */
  async function load() {
    try {
      store.set({ personal: await vault.personal() });
    } catch (err) {
      toast(`Workspace preferences unavailable: ${/** @type {Error} */ (err).message}`, true);
    }
    return store.state.personal;
  }

  /**
   * Saves one change after the saves before it: reads the current version, then posts the change.
   * @param {{layout?: Record<string, any>, recents?: string[], basket?: any[]}} change
   */
  function save(change) {
    const { personal } = store.state;
    // The page shows the change at once; the server hears of it in order.
    store.set({
      personal: {
        ...personal,
        ...change,
        layout: change.layout ? { ...personal.layout, ...change.layout } : personal.layout,
      },
    });
    const run = async () => {
      try {
        const current = await vault.personal();
        const saved = await vault.savePersonal({ version: current.version, ...change });
        store.set({ personal: { ...store.state.personal, version: saved.version } });
      } catch (err) {
        const message = /** @type {Error} */ (err).message;
        toast(change.layout ? `Layout was not saved: ${message}` : `Workspace preferences unavailable: ${message}`, true);
      }
    };
    queue = queue.then(run, run);
    return queue;
  }

  /**
   * Runs a save with a rule of its own (the basket's) in the same order as the others; gives
   * back the task's own outcome.
   * @template T
   * @param {() => Promise<T>} task
   * @returns {Promise<T>}
   */
  function after(task) {
    const done = queue.then(task, task);
    queue = done.catch(() => {});
    return done;
  }

  /** Records what such a save stored, without posting anything. @param {Partial<Personal>} saved */
  function remember(saved) {
    store.set({ personal: { ...store.state.personal, ...saved } });
  }

  return { load, save, after, remember };
}

/** @typedef {ReturnType<typeof createPersonal>} PersonalService */
