// The results' gestures, as in desktop libraries: a click selects the card alone and inspects it,
// Shift-click selects the range from the last clicked card, Ctrl/Cmd-click or the card's box adds
// or removes one; by keyboard Ctrl/Cmd+A selects the loaded assets, Space opens the large viewer
// and the arrows move between cards, up and down by a row. The selection service keeps the result.

import { cardInNextRow } from './grid_layout.js';

/** @typedef {import('./grid_cards.js').Laid} Laid */

/**
 * @param {HTMLElement} grid the results grid
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/selection.js').Selection} deps.selection
 * @param {import('../core/keyboard.js').Keyboard} deps.keyboard
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {(command: string) => boolean} deps.owned whether a command has an owner
 * @param {import('./grid_cards.js').GridCards} deps.cards
 * @param {import('./grid_focus.js').GridFocus} deps.focus
 * @param {() => Laid} deps.laid the loaded assets and their places, now
 */
export function mountGridGestures(grid, { store, selection, keyboard, commands, owned, cards, focus, laid }) {
  grid.addEventListener('change', (event) => {
    const check = /** @type {HTMLElement} */ (event.target);
    if (!(check instanceof HTMLInputElement) || !check.classList.contains('card-check')) return;
    selection.toggle(/** @type {HTMLElement} */ (check.closest('.card')).dataset.id || '', check.checked);
  });

  /** The card a Shift-click's range starts from. */
  let rangeFrom = -1;
  grid.addEventListener('mousedown', (event) => {
    // Shift would otherwise extend the page's text selection over the cards.
    if (event.shiftKey && /** @type {HTMLElement} */ (event.target).closest('.card-open')) event.preventDefault();
  });
  grid.addEventListener('click', (event) => {
    const open = /** @type {HTMLElement} */ (event.target).closest('.card-open');
    if (!open) return;
    const card = /** @type {HTMLElement} */ (open.closest('.card'));
    const index = Number(card.dataset.index) || 0;
    const id = card.dataset.id;
    cards.setTabStop(index);
    if (!id) return;
    if (event.shiftKey && rangeFrom >= 0 && rangeFrom < laid().assets.length) {
      selection.range(rangeFrom, index);
      focus.focusCard(index);
      return;
    }
    rangeFrom = index;
    if (event.ctrlKey || event.metaKey) {
      selection.toggle(id);
      focus.focusCard(index);
      return;
    }
    selection.select([id]);
    commands.inspect(id, 'push');
  });

  keyboard.on('grid', (event) => {
    const target = /** @type {HTMLElement} */ (event.target);
    const card = grid.contains(target) ? /** @type {HTMLElement | null} */ (target.closest('.card-open')?.closest('.card') || null) : null;
    if (!card) return false;
    const index = Number(card.dataset.index);
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'a') {
      // The loaded assets, not the page's text.
      event.preventDefault();
      selection.selectLoaded();
      return true;
    }
    if (event.key === ' ') {
      event.preventDefault();
      const id = card.dataset.id;
      if (id) {
        commands.inspect(id, 'push');
        if (owned('openViewer')) commands.openViewer(id);
      }
      return true;
    }
    const { assets, at } = laid();
    const count = assets.length;
    /** @type {Record<string, () => number>} */
    const moves = {
      ArrowLeft: () => Math.max(0, index - 1),
      ArrowRight: () => Math.min(count - 1, index + 1),
      ArrowUp: () => cardInNextRow(at, count, index, -1),
      ArrowDown: () => cardInNextRow(at, count, index, 1),
    };
    const move = moves[event.key];
    if (!move) return false;
    // The arrows are the grid's here: the inspector's own stepping leaves them alone.
    event.preventDefault();
    const next = move();
    if (next === index) return true;
    focus.focusCard(next);
    // With the inspector open, the inspected asset follows the focus.
    if (store.state.inspectorOpen) commands.inspect(assets[next].id, 'push');
    return true;
  });
}
