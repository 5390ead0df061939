// The Collections workspace: named selections as cards, the team's curated lists and the saved
// searches; each list opens the Find view with its filters. Every tile shows a picture of what it
// holds and how many images that is.

import { el } from '../core/dom.js';
import { scopes } from '../model/filter_defaults.js';
import { CURATED_LISTS } from '../model/views.js';
import { VaultSearch } from '../model/vault_search.js';
import { createPreviewPicture, assetPicture, previewFrame } from '../previews/picture.js';
import { drawSelections, selectionActions } from './selections.js';
import { plural } from './basket_rules.js';

/** @typedef {import('../vault/vault.js').Asset} Asset */

/**
 * What a tile knows of what it holds: how many (null until known) and its first picture's asset.
 * @typedef {{count: number | null, asset: Asset | null, failed: boolean}} Look
 */

/** A tile's count line: a placeholder until the count arrives. @param {Look | undefined} look */
export function tileCount(look) {
  if (!look || (look.count === null && !look.failed)) return 'Counting…';
  return look.count === null ? 'Count unavailable' : plural(look.count, 'image');
}

/**
 * @param {HTMLElement} root the workspace's section
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {(command: string) => boolean} deps.owned
 * @param {import('../core/roles.js').Can} deps.can
 * @param {import('./basket.js').Basket} deps.basket
 * @param {(workspace: string) => void} deps.choose marks a workspace
 * @returns {{showCollections: () => void}}
 */
export function mountCollections(root, { store, vault, toast, commands, owned, can, basket, choose }) {
  const doc = root.ownerDocument;
  const actions = selectionActions({ vault, toast, basket });
  let showArchived = false;
  /** @type {import('../vault/vault.js').NamedSelection[]} */
  let selections = [];
  /** @type {string[]} the team's lists, by name */
  let curated = [...CURATED_LISTS];
  const named = el(doc, 'div', { className: 'selection-list' });
  const lists = el(doc, 'div', { className: 'collection-lists' });
  /** @type {Map<string, Look>} each list's look, by its filters; asked once per opening */
  let looks = new Map();
  /** @type {Map<string, {asset: Asset | null, settled: boolean}>} each named selection's first image, by its id */
  let firstImages = new Map();
  let opening = 0;

  /**
   * Asks for a list's count and first picture, once per opening: one result with the count of
   * all, never the whole list. Tiles drawn meanwhile show a placeholder, and the answer fills them
   * in place.
   * @param {string} key the filters' query
   * @param {Record<string, any>} filters
   */
  function lookUp(key, filters) {
    if (looks.has(key)) return;
    const mine = opening;
    looks.set(key, { count: null, asset: null, failed: false });
    vault.catalog(VaultSearch.params({ ...filters, offset: 0, limit: 1 })).then(
      (answer) => /** @type {Look} */ ({ count: answer.matched, asset: answer.assets[0] || null, failed: false }),
      () => /** @type {Look} */ ({ count: null, asset: null, failed: true }),
    ).then((look) => {
      if (mine !== opening) return;
      looks.set(key, look);
      for (const tile of /** @type {NodeListOf<HTMLElement>} */ (lists.querySelectorAll('[data-look]'))) {
        if (tile.dataset.look === key) fillTile(tile, look);
      }
    });
  }

  /**
   * A tile's picture frame, with the asset's preview through the page's preview layer; without a
   * picture to come it stops shimmering.
   * @param {Asset | null} asset
   * @param {boolean} settled whether the look is complete
   */
  function thumb(asset, settled) {
    const frame = previewFrame(el(doc, 'div', { className: 'collection-thumb frame skeleton' }));
    const img = asset ? createPreviewPicture(doc, assetPicture(asset), { alt: '' }) : null;
    if (img) frame.append(img);
    else if (settled) frame.classList.add('loaded');
    return frame;
  }

  /** @param {Look} look */
  const settled = (look) => look.failed || look.count !== null;

  /** @param {HTMLElement} tile @param {Look} look */
  function fillTile(tile, look) {
    tile.querySelector('.collection-thumb')?.replaceWith(thumb(look.asset, settled(look)));
    const count = tile.querySelector('.collection-count');
    if (count) count.textContent = tileCount(look);
  }

  /**
   * A list's tile: its picture, its name as the button that opens it, and its count.
   * @param {string} name
   * @param {Record<string, any>} filters
   */
  function listTile(name, filters) {
    const key = VaultSearch.params(filters);
    lookUp(key, filters);
    const open = () => find(filters);
    const frame = thumb(null, false);
    const tile = el(doc, 'li', { className: 'selection-card collection-tile', data: { look: key } },
      frame, el(doc, 'button', { type: 'button', className: 'nav-item', text: name, on: { click: open } }),
      el(doc, 'p', { className: 'muted collection-count', text: tileCount(undefined) }));
    frame.addEventListener('click', open);
    const look = looks.get(key);
    if (look) fillTile(tile, look);
    return tile;
  }

  /** Each named selection's card shows its first image, asked once per opening. */
  function selectionThumbs() {
    const mine = opening;
    const cards = /** @type {HTMLElement[]} */ ([...named.querySelectorAll('[data-selection]')]);
    const firstOf = (/** @type {HTMLElement} */ card) => selections.find((s) => s.id === card.dataset.selection)?.items[0];
    for (const card of cards) {
      const first = firstOf(card);
      if (!first) continue;
      const known = firstImages.get(first);
      card.prepend(thumb(known?.asset || null, !!known?.settled));
      if (known) continue;
      firstImages.set(first, { asset: null, settled: false });
      vault.asset(first).catch(() => /** @type {Asset | null} */ (null)).then((asset) => {
        if (mine !== opening) return;
        firstImages.set(first, { asset, settled: true });
        for (const other of cards) {
          if (other.isConnected && firstOf(other) === first) other.querySelector('.collection-thumb')?.replaceWith(thumb(asset, true));
        }
      });
    }
  }

  /** Opens the Find view with these filters. @param {Record<string, any>} filters */
  function find(filters) {
    choose('find');
    commands.applyFilters(filters);
  }

  function drawNamed() {
    drawSelections(named, {
      selections, showArchived, actions, idPrefix: 'collections',
      onShowArchived: (show) => { showArchived = show; drawNamed(); },
      changed: (next, error) => {
        if (next) selections = next;
        if (error) toast(error, true);
        drawNamed();
      },
    });
    selectionThumbs();
  }

  function drawLists() {
    const saved = store.state.catalog?.collections || [];
    const manage = can('curate') && owned('openSavedSearches');
    lists.replaceChildren(
      el(doc, 'h3', { text: 'Team picks' }),
      el(doc, 'ul', { className: 'collection-cards' }, ...curated.map((name) =>
        listTile(`★ ${name}`, { ...scopes(store.state.libraryScope), favoritedBy: name }))),
      el(doc, 'h3', { text: 'Saved searches' }),
      saved.length ? el(doc, 'ul', { className: 'collection-cards' }, ...saved.map((search) => listTile(search.name, { ...search.filters })))
        : el(doc, 'p', { className: 'muted', text: 'No saved searches yet.' }),
      ...(manage ? [el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Manage saved searches',
        on: { click: () => commands.openSavedSearches() } })] : []),
    );
  }

  async function showCollections() {
    // Counts and pictures are asked again at each opening; answers of an earlier one are dropped.
    opening++;
    looks = new Map();
    firstImages = new Map();
    // The top bar's heading names the workspace; the section starts with its contents.
    root.replaceChildren(
      el(doc, 'section', { attrs: { 'aria-label': 'Named selections' } }, el(doc, 'h3', { text: 'Named selections' }), named),
      lists,
    );
    drawNamed();
    drawLists();
    const [mine, favorites] = await Promise.allSettled([vault.selections(), vault.favorites()]);
    if (mine.status === 'fulfilled') selections = mine.value;
    else toast(mine.reason.message, true);
    if (favorites.status === 'fulfilled') {
      const team = favorites.value.filter((l) => l.group === 'Team picks').map((l) => l.name);
      if (team.length) curated = team;
    }
    drawNamed();
    drawLists();
  }

  store.on('change:catalog', () => { if (!root.hidden) drawLists(); });
  return { showCollections };
}
