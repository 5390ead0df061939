// The personal star: a toggle on each card, in the inspector, and the F key on a focused card.
// The server keeps it; once saved, every star shown for the asset follows and the others hear
// of it (favourites views reload, list counts are read again).

import { EVENTS } from '../core/events.js';
import { el } from '../core/dom.js';
import { showStar } from './card.js';

/**
 * @param {object} parts
 * @param {HTMLElement} parts.grid the results grid
 * @param {(name: string) => HTMLElement} parts.slot the inspector's named slot
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/keyboard.js').Keyboard} deps.keyboard F on a card
 * @returns {{toggleStar: (id: string) => Promise<void>}}
 */
export function mountStar({ grid, slot }, { store, vault, toast, keyboard }) {
  const doc = grid.ownerDocument;
  /** @type {Map<string, boolean>} what is known of each asset's star, from results and inspections */
  const known = new Map();
  /** Assets whose star is being saved: a second press waits for the first. */
  const saving = new Set();
  const inspectorStar = el(doc, 'button', { type: 'button', className: 'button subtle inspector-star' });

  store.on(EVENTS.results, ({ assets }) => {
    for (const asset of assets) if (!saving.has(asset.id)) known.set(asset.id, asset.starred);
  });
  store.on(EVENTS.inspected, (asset) => {
    if (!saving.has(asset.id)) known.set(asset.id, asset.starred);
    showInspectorStar(asset.id);
    slot('star').replaceChildren(inspectorStar);
  });

  /** @param {string} id */
  function showInspectorStar(id) {
    const on = !!known.get(id);
    showStar(inspectorStar, on);
    // Named by its text here, which says what it is; the pressed state says whether it is on.
    inspectorStar.removeAttribute('aria-label');
    inspectorStar.textContent = on ? '★ Favorite' : '☆ Favorite';
    inspectorStar.dataset.id = id;
  }

  /** Every star shown for the asset. @param {string} id @param {boolean} on */
  function draw(id, on) {
    for (const asset of store.state.assets) if (asset.id === id) asset.starred = on;
    for (const card of grid.querySelectorAll('.card')) {
      const star = /** @type {HTMLElement | null} */ (card.querySelector('.card-star'));
      if (/** @type {HTMLElement} */ (card).dataset.id === id && star) showStar(star, on);
    }
    if (inspectorStar.dataset.id === id) showInspectorStar(id);
  }

  /** @param {string} id */
  async function toggleStar(id) {
    if (saving.has(id)) return;
    const next = !known.get(id);
    saving.add(id);
    inspectorStar.disabled = inspectorStar.dataset.id === id;
    try {
      const saved = await vault.star(id, next);
      known.set(id, saved);
      draw(id, saved);
      store.emit(EVENTS.starred, { id, starred: saved });
    } catch (err) {
      toast(`Your favorites could not be changed: ${/** @type {Error} */ (err).message}`, true);
    } finally {
      saving.delete(id);
      if (inspectorStar.dataset.id === id) inspectorStar.disabled = false;
    }
  }

  /** The asset of the card an event happened on. @param {Event} event */
  const cardId = (event) => /** @type {HTMLElement | null} */ (/** @type {HTMLElement} */ (event.target).closest('.card'))?.dataset.id || '';

  grid.addEventListener('click', (event) => {
    if (!/** @type {HTMLElement} */ (event.target).closest('.card-star')) return;
    const id = cardId(event);
    if (id) toggleStar(id);
  });
  keyboard.on('grid', (event) => {
    if (event.key.toLowerCase() !== 'f' || event.ctrlKey || event.metaKey || event.altKey) return false;
    const target = /** @type {HTMLElement} */ (event.target);
    if (!grid.contains(target) || !target.closest('.card-open, .card-star')) return false;
    const id = cardId(event);
    if (!id) return false;
    event.preventDefault();
    toggleStar(id);
    return true;
  });
  inspectorStar.addEventListener('click', () => {
    if (inspectorStar.dataset.id) toggleStar(inspectorStar.dataset.id);
  });

  return { toggleStar };
}
