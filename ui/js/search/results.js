// The results: grid of cards, result label, "Load more images", the empty note, the source
// banner, and the grid's keyboard.

import { createCard } from './card.js';
import { formatCount } from '../model/format.js';
import { FAVORITE_KEYS, SCOPE_KEYS } from '../model/fields.js';
import { VaultSearch } from '../model/vault_search.js';
import { EVENTS } from '../core/events.js';

/** @typedef {import('../vault/vault.js').Asset} Asset */


/**
 * The source banner's text, or null when there is none.
 * @param {{source: any, total: number} | null} answer
 * @param {Asset[]} assets
 */
export function sourceBannerText(answer, assets) {
  const source = answer?.source;
  if (!source || assets.some((a) => a.demo)) return null;
  /** @type {string[]} */
  const roots = Array.isArray(source.roots) ? source.roots.map(String) : source.root ? [String(source.root)] : [];
  const label = roots.some((root) => root.startsWith('\\\\')) ? 'NAS INDEXING' : 'LOCAL BACKUP PILOT';
  const selected = formatCount(source.selected ?? source.files ?? answer.total ?? 0);
  const where = roots.length === 1 ? ` from ${roots[0]}` : ' across configured source folders';
  return { label, text: `${selected} file records${where}. Originals unchanged; suggested tags await review.` };
}

/** Whether only favourite and scope keys are set. @param {Record<string, any>} filters */
export function onlyFavorites(filters) {
  const keys = Object.keys(filters).filter((k) => VaultSearch.values(filters[k]).length && k !== 'sort' && k !== 'tagMatch');
  return keys.some((k) => FAVORITE_KEYS.has(k)) && keys.every((k) => FAVORITE_KEYS.has(k) || SCOPE_KEYS.has(k));
}

/**
 * @param {object} parts
 * @param {HTMLElement} parts.grid
 * @param {HTMLElement} parts.label
 * @param {HTMLButtonElement} parts.loadMore
 * @param {HTMLElement} parts.empty
 * @param {HTMLElement} parts.banner
 * @param {HTMLElement} parts.scroller
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('./catalog.js').Catalog} deps.catalog
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {(command: string) => boolean} deps.owned whether a command has an owner
 * @param {() => void} deps.clearAll resets the filters to the scopes only
 */
export function mountResults({ grid, label, loadMore, empty, banner, scroller }, { store, catalog, commands, owned, clearAll }) {
  const doc = grid.ownerDocument;

  store.on(EVENTS.loading, ({ label: text }) => {
    grid.setAttribute('aria-busy', 'true');
    label.textContent = text;
  });

  store.on(EVENTS.loadingMore, (busy) => {
    loadMore.disabled = !!busy;
    loadMore.textContent = busy ? 'Loading more…' : 'Load more images';
  });

  store.on(EVENTS.results, ({ append, assets }) => {
    const { selection, catalog: answer, filters } = store.state;
    const selected = new Set(selection);
    const offset = append ? grid.childElementCount : 0;
    const fragment = doc.createDocumentFragment();
    assets.forEach((asset, i) => {
      fragment.append(createCard(doc, asset, offset + i, selected.has(asset.id)));
    });
    if (append) grid.append(fragment);
    else {
      grid.replaceChildren(fragment);
      scroller.scrollTop = 0;
    }
    grid.setAttribute('aria-busy', 'false');
    const loaded = store.state.assets.length;
    const matching = answer?.matched ?? 0;
    label.textContent = `${formatCount(loaded)} loaded · ${formatCount(matching)} matching assets`;
    loadMore.hidden = !answer?.hasMore;
    renderEmpty(loaded, filters);
    renderBanner(answer);
  });

  store.on('change:selection', () => {
    const selected = new Set(store.state.selection);
    for (const card of /** @type {NodeListOf<HTMLElement>} */ (grid.querySelectorAll('.card'))) {
      const on = selected.has(card.dataset.id || '');
      card.classList.toggle('selected', on);
      const check = /** @type {HTMLInputElement} */ (card.querySelector('.card-check'));
      if (check.checked !== on) check.checked = on;
    }
  });

  /**
   * @param {number} loaded
   * @param {Record<string, any>} filters
   */
  function renderEmpty(loaded, filters) {
    empty.hidden = loaded > 0;
    if (loaded > 0) return;
    const heading = doc.createElement('h2');
    const note = doc.createElement('p');
    if (onlyFavorites(filters)) {
      heading.textContent = 'No favorites in this list yet';
      note.textContent = 'Click Favorites again to browse all artworks. Use the star on an image to add it to your own favorites.';
      empty.replaceChildren(heading, note);
    } else {
      heading.textContent = 'No assets match this search';
      note.textContent = 'Try clearing a filter or using a broader search.';
      const clear = doc.createElement('button');
      clear.type = 'button';
      clear.className = 'link-button';
      clear.textContent = 'clearing all filters';
      clear.addEventListener('click', clearAll);
      empty.replaceChildren(heading, note, clear);
    }
  }

  /** @param {import('../vault/vault.js').CatalogAnswer | null} answer */
  function renderBanner(answer) {
    const text = sourceBannerText(answer, store.state.assets);
    banner.hidden = !text;
    if (!text) return;
    const strong = doc.createElement('strong');
    strong.textContent = text.label;
    banner.replaceChildren(strong, doc.createTextNode(text.text));
  }

  loadMore.addEventListener('click', () => catalog.loadMore());

  grid.addEventListener('change', (event) => {
    const check = /** @type {HTMLElement} */ (event.target);
    if (!(check instanceof HTMLInputElement) || !check.classList.contains('card-check')) return;
    const id = /** @type {HTMLElement} */ (check.closest('.card')).dataset.id || '';
    const next = new Set(store.state.selection);
    if (check.checked) next.add(id);
    else next.delete(id);
    store.set({ selection: [...next] });
  });

  grid.addEventListener('click', (event) => {
    const open = /** @type {HTMLElement} */ (event.target).closest('.card-open');
    if (!open) return;
    const id = /** @type {HTMLElement} */ (open.closest('.card')).dataset.id;
    if (id) commands.inspect(id, 'push');
  });

  // Arrows move between cards (a row is as many cards as fit across); Space opens the large viewer.
  grid.addEventListener('keydown', (event) => {
    const current = /** @type {HTMLElement | null} */ (/** @type {HTMLElement} */ (event.target).closest('.card-open'));
    if (!current) return;
    const buttons = /** @type {HTMLElement[]} */ ([...grid.querySelectorAll('.card-open')]);
    const at = buttons.indexOf(current);
    if (event.key === ' ') {
      event.preventDefault();
      const id = /** @type {HTMLElement} */ (current.closest('.card')).dataset.id;
      if (id) {
        commands.inspect(id, 'push');
        if (owned('openViewer')) commands.openViewer(id);
      }
      return;
    }
    const across = columns();
    const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -across, ArrowDown: across }[event.key];
    if (!step) return;
    event.preventDefault();
    event.stopPropagation();
    const next = buttons[Math.max(0, Math.min(buttons.length - 1, at + step))];
    if (!next || next === current) return;
    current.tabIndex = -1;
    next.tabIndex = 0;
    next.focus();
    next.scrollIntoView({ block: 'nearest' });
    // With the inspector open, the inspected asset follows the focus.
    const id = /** @type {HTMLElement} */ (next.closest('.card')).dataset.id;
    if (id && store.state.inspectorOpen) commands.inspect(id, 'push');
  });

  function columns() {
    const cards = /** @type {HTMLElement[]} */ ([...grid.children]);
    if (!cards.length) return 1;
    const top = cards[0].offsetTop;
    let n = 0;
    while (n < cards.length && cards[n].offsetTop === top) n++;
    return Math.max(1, n);
  }
}
