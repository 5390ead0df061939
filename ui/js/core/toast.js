// The message line: one message at a time for 5 seconds, with an Undo offer after a fresh save.
// Undoing the change is the caller's (it asks the vault); the line says how it went.

import { UNDO_WINDOW_MS } from './api.js';

export const TOAST_MS = 5000;

/** @typedef {(message: string, error?: boolean) => void} Toast */

/**
 * @param {HTMLElement} root the message line
 * @param {object} deps
 * @param {import('./store.js').Store} deps.store
 * @param {(change: import('./store.js').UndoableChange) => Promise<unknown>} deps.undo undoes a change
 * @param {() => void} deps.reload reloads the results after an undo
 * @param {() => number} [deps.now]
 * @returns {Toast}
 */
export function mountToast(root, { store, undo: undoChange, reload, now = Date.now }) {
  const text = /** @type {HTMLElement} */ (root.querySelector('.toast-text'));
  const undo = /** @type {HTMLButtonElement} */ (root.querySelector('.toast-undo'));
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let hideTimer;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let undoTimer;

  /** @type {Toast} */
  function toast(message, error = false) {
    clearTimeout(hideTimer);
    clearTimeout(undoTimer);
    text.textContent = message;
    root.classList.toggle('error', !!error);
    root.setAttribute('role', error ? 'alert' : 'status');
    root.hidden = false;
    const change = store.state.undoable;
    const age = change ? now() - change.at : Infinity;
    const offer = !error && /saved/i.test(message) && age < UNDO_WINDOW_MS;
    undo.hidden = !offer;
    // The offer lasts only as long as the change may still be undone.
    if (offer) undoTimer = setTimeout(() => { undo.hidden = true; }, UNDO_WINDOW_MS - age);
    hideTimer = setTimeout(() => { root.hidden = true; }, TOAST_MS);
  }

  undo.addEventListener('click', async () => {
    const change = store.state.undoable;
    undo.hidden = true;
    if (!change) return;
    // The change is forgotten whatever the answer: a failed undo is reported, never offered again.
    store.set({ undoable: null });
    try {
      await undoChange(change);
      toast('Edit undone.');
      reload();
    } catch (err) {
      toast(/** @type {Error} */ (err).message, true);
    }
  });

  return toast;
}
