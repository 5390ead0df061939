// The Collections workspace: named selections as cards, the team's curated lists and the saved
// searches; each list opens the Find view with its filters.

import { el } from '../core/dom.js';
import { scopes } from '../model/filter_defaults.js';
import { CURATED_LISTS } from '../model/views.js';
import { drawSelections, selectionActions } from './selections.js';
import { plural } from './basket_rules.js';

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
  /** @type {{name: string, count: number | null}[]} the team's lists, with how many images each holds once known */
  let curated = CURATED_LISTS.map((name) => ({ name, count: /** @type {number | null} */ (null) }));
  const named = el(doc, 'div', { className: 'selection-list' });
  const lists = el(doc, 'div', { className: 'collection-lists' });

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
  }

  function drawLists() {
    const saved = store.state.catalog?.collections || [];
    const manage = can('curate') && owned('openSavedSearches');
    lists.replaceChildren(
      el(doc, 'h3', { text: 'Team picks' }),
      el(doc, 'ul', { className: 'collection-cards' }, ...curated.map(({ name, count }) => el(doc, 'li', { className: 'selection-card' },
        el(doc, 'button', { type: 'button', className: 'nav-item', text: `★ ${name}`,
          on: { click: () => find({ ...scopes(store.state.libraryScope), favoritedBy: name }) } }),
        count === null ? null : el(doc, 'p', { className: 'muted', text: plural(count, 'image') })))),
      el(doc, 'h3', { text: 'Saved searches' }),
      saved.length ? el(doc, 'ul', { className: 'collection-cards' }, ...saved.map((search) => el(doc, 'li', { className: 'selection-card' },
        el(doc, 'button', { type: 'button', className: 'nav-item', text: search.name, on: { click: () => find({ ...search.filters }) } }))))
        : el(doc, 'p', { className: 'muted', text: 'No saved searches yet.' }),
      ...(manage ? [el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Manage saved searches',
        on: { click: () => commands.openSavedSearches() } })] : []),
    );
  }

  async function showCollections() {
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
      const team = favorites.value.filter((l) => l.group === 'Team picks').map((l) => ({ name: l.name, count: l.count }));
      if (team.length) curated = team;
    }
    drawNamed();
    drawLists();
  }

  store.on('change:catalog', () => { if (!root.hidden) drawLists(); });
  return { showCollections };
}
