// Page-wide keys: "/" to search, Escape to close the inspector, arrows to step through assets,
// "?" for the list of the page's keys.

import { el } from './dom.js';
import { isTextTarget } from './keyboard.js';

/** The page's keys, as the "Keyboard shortcuts" dialog lists them. */
export const SHORTCUTS = Object.freeze([
  ['/', 'Search'],
  ['Tab, then Enter', 'Skip to results'],
  ['← → ↑ ↓', 'Move between cards (by one card or one row)'],
  ['Click', 'Select one card and inspect it'],
  ['Shift + click', 'Select the range from the last clicked card'],
  ['Ctrl/⌘ + click', 'Add or remove a card from the selection'],
  ['Ctrl/⌘ + A', 'Select the loaded assets (in the results)'],
  ['Space', 'Inspect the card and open the large viewer'],
  ['F', 'Add to or remove from your favorites'],
  ['← →', 'Previous or next asset in the inspector and the large viewer'],
  ['Wheel, pinch, + −', 'Zoom the large viewer at the pointer'],
  ['Double-click, Z', 'Fit or zoom the large viewer'],
  ['1 – 9', 'Choose the work type at that place of the list (image record)'],
  ['H, M, I', 'Creation origin 100% human, Human + AI or AI (image record)'],
  ['Escape', 'Close the open menu, panel, dialog or inspector, then clear the selection'],
  ['?', 'These shortcuts'],
]);

/** Whether an element moves with the arrow keys itself (text, lists, sliders). @param {Element | null} el */
function takesArrows(el) {
  return isTextTarget(el) || (el instanceof HTMLInputElement && el.type === 'range');
}

/**
 * @param {object} deps
 * @param {import('./keyboard.js').Keyboard} deps.keyboard
 * @param {import('./store.js').Store} deps.store
 * @param {import('./selection.js').Selection} deps.selection
 * @param {HTMLInputElement} deps.searchInput
 * @param {import('./dialogs.js').Dialogs} deps.dialogs
 * @param {import('./events.js').Commands} deps.commands
 * @param {Document} [deps.document]
 */
export function mountPageKeys({ keyboard, store, selection, searchInput, dialogs, commands, document: doc = document }) {
  const dialogOpen = () => dialogs.active() !== null;
  dialogs.register('shortcuts', {
    title: 'Keyboard shortcuts',
    className: 'shortcuts-dialog',
    render(shell) {
      shell.body.replaceChildren(el(doc, 'dl', { className: 'shortcuts' }, ...SHORTCUTS.flatMap(([keys, what]) => [
        el(doc, 'dt', {}, el(doc, 'kbd', { text: keys })), el(doc, 'dd', { text: what })])));
    },
  });
  keyboard.on('page', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return false;
    const active = doc.activeElement;
    if (event.key === '/' && !isTextTarget(active)) {
      event.preventDefault();
      searchInput.focus();
      searchInput.select();
      return true;
    }
    if (event.key === '?' && !isTextTarget(active) && !dialogOpen()) {
      event.preventDefault();
      dialogs.open('shortcuts');
      return true;
    }
    const inspectorOpen = store.state.inspectorOpen;
    if (event.key === 'Escape' && inspectorOpen && !dialogOpen()) {
      commands.closeInspector('push');
      return true;
    }
    // With nothing else open, Escape lets go of the selection.
    if (event.key === 'Escape' && !inspectorOpen && !dialogOpen() && store.state.selection.length && !isTextTarget(active)) {
      selection.clear();
      return true;
    }
    if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && inspectorOpen && !dialogOpen()
      && !takesArrows(active)) {
      event.preventDefault();
      commands.stepInspector(event.key === 'ArrowLeft' ? -1 : 1);
      return true;
    }
    return false;
  });
}
