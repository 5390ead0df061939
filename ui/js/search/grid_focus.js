// The results' focus: the card that holds the grid's one tab stop, moving the focus to a card
// (scrolled into view and drawn first), and bringing the focus back to the grid when the
// inspector or a dialog closes and leaves it nowhere.

import { EVENTS } from '../core/events.js';

/** @typedef {import('./grid_cards.js').Laid} Laid */

/**
 * @param {object} parts
 * @param {HTMLElement} parts.grid the results grid
 * @param {HTMLElement} parts.scroller the element the results scroll in
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('./grid_cards.js').GridCards} deps.cards
 * @param {() => Laid} deps.laid the loaded assets and their places, now
 */
export function mountGridFocus({ grid, scroller }, { store, cards, laid }) {
  const doc = grid.ownerDocument;

  /**
   * Scrolls as little as needed for card `i` to show whole, then makes sure it is in the document.
   * @param {number} i
   */
  function reveal(i) {
    const { at } = laid();
    const band = cards.shown();
    const top = at.y[i];
    const bottom = top + at.height[i];
    if (top < band.top) scroller.scrollTop += top - band.top;
    else if (bottom > band.bottom) scroller.scrollTop += Math.min(bottom - band.bottom, top - band.top);
    cards.renderWindow();
    return cards.mountedAt(i);
  }

  /** @param {number} i */
  function focusCard(i) {
    const card = reveal(i);
    const open = /** @type {HTMLElement | null} */ (card?.querySelector('.card-open') || null);
    if (!open) return;
    const old = cards.mountedAt(cards.tabStop())?.querySelector('.card-open');
    if (old instanceof HTMLElement) old.tabIndex = -1;
    cards.setTabStop(i);
    open.tabIndex = 0;
    open.focus({ preventScroll: true });
  }

  // The inspected card keeps the grid's tab stop, and focus comes back to it when the inspector
  // or a dialog (the large viewer) closes and leaves focus nowhere.
  store.on('change:inspected', () => {
    const i = laid().assets.findIndex((a) => a.id === store.state.inspected);
    if (i >= 0) cards.setTabStop(i);
  });
  /** Whether a dialog is open, as the last announcement said. */
  let dialogOpen = false;
  const focusBack = () => {
    const active = doc.activeElement;
    if (active && active !== doc.body && active.isConnected && !active.closest('[hidden], [inert]')) return;
    if (store.state.workspace !== 'find' || dialogOpen || !(cards.tabStop() < laid().assets.length)) return;
    // The closing element leaves the document (or its box) only after this moment.
    requestAnimationFrame(() => {
      const now = doc.activeElement;
      if (now && now !== doc.body && now.isConnected && !now.closest('[hidden], [inert]')) return;
      focusCard(cards.tabStop());
    });
  };
  store.on('change:inspectorOpen', () => { if (!store.state.inspectorOpen) focusBack(); });
  store.on(EVENTS.dialogChange, ({ name }) => {
    dialogOpen = name !== null;
    focusBack();
  });

  return { reveal, focusCard };
}

/** @typedef {ReturnType<typeof mountGridFocus>} GridFocus */
