// Library views in the sidebar: all assets, review queue, approved, favourites, the team's
// curated lists and saved searches, with "Save this search".

import { VaultSearch } from './vault_search.js';
import { formatCount } from './results.js';
import { scopes } from './filter_defaults.js';
import { EVENTS } from '../core/events.js';

/** The studio's shared curated favourites, by team member. */
export const CURATED_LISTS = Object.freeze(['Ines Calder', 'Ravi Okafor', 'Tomasz Wren']);
export const COLLECTION_NAME_MAX = 100;

/**
 * The filters of a built-in view.
 * @param {string} view
 * @param {Record<string, any>} filters the current filters
 */
export function viewFilters(view, filters) {
  const scope = scopes(filters);
  switch (view) {
    case 'review': return { ...scope, status: 'In review' };
    case 'approved': return { ...scope, status: 'Approved' };
    case 'favorites': return { visual: 'false', preview: 'all', favoriteList: 'me' };
    default: return scope;
  }
}

const TITLES = { all: 'All assets', review: 'Review queue', approved: 'Approved', favorites: '★ My favorites' };

/**
 * @param {object} parts
 * @param {HTMLElement} parts.nav library navigation
 * @param {HTMLElement} parts.curated list of curated favourites
 * @param {HTMLElement} parts.saved list of saved searches
 * @param {HTMLFormElement} parts.saveForm
 * @param {HTMLElement} parts.title the view title
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/events.js').Commands} deps.commands
 */
export function mountViews({ nav, curated, saved, saveForm, title }, { store, vault, toast, commands }) {
  const doc = nav.ownerDocument;
  /** @type {{title: string, key: string} | null} */
  let chosen = { title: 'All assets', key: VaultSearch.params(viewFilters('all', store.state.filters)) };

  /**
   * @param {Record<string, any>} filters
   * @param {string} viewTitle
   */
  function open(filters, viewTitle) {
    chosen = { title: viewTitle, key: VaultSearch.params(filters) };
    store.set({ viewTitle });
    commands.applyFilters(filters);
  }

  for (const button of /** @type {NodeListOf<HTMLButtonElement>} */ (nav.querySelectorAll('[data-view]'))) {
    const view = button.dataset.view || 'all';
    button.addEventListener('click', () => open(viewFilters(view, store.state.filters),
      /** @type {Record<string,string>} */ (TITLES)[view]));
  }

  curated.replaceChildren(...CURATED_LISTS.map((name) => {
    const item = doc.createElement('li');
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'nav-item';
    button.textContent = `★ ${name}`;
    button.dataset.curated = name;
    button.addEventListener('click', () => open({ ...scopes(store.state.filters), favoritedBy: name }, `★ ${name}`));
    item.append(button);
    return item;
  }));

  /** @param {import('../core/vault.js').SavedSearch[]} collections */
  function renderSaved(collections) {
    saved.replaceChildren(...collections.map((collection) => {
      const item = doc.createElement('li');
      const button = doc.createElement('button');
      button.type = 'button';
      button.className = 'nav-item';
      button.textContent = collection.name;
      button.addEventListener('click', () => open({ ...collection.filters }, collection.name));
      item.append(button);
      return item;
    }));
  }

  store.on(EVENTS.results, ({ append }) => {
    const answer = store.state.catalog;
    const total = nav.querySelector('[data-count="total"]');
    const review = nav.querySelector('[data-count="review"]');
    if (total) total.textContent = formatCount(answer?.total);
    if (review) review.textContent = formatCount(answer?.reviewCount);
    if (!append && answer) renderSaved(answer.collections);
  });

  store.on('change:filters', () => {
    const key = VaultSearch.params(store.state.filters);
    if (!chosen || chosen.key !== key) {
      chosen = null;
      store.set({ viewTitle: store.state.filters.q ? 'Search results' : 'Filtered assets' });
    }
    for (const button of /** @type {NodeListOf<HTMLElement>} */ (nav.querySelectorAll('[data-view], [data-curated]'))) {
      const filters = button.dataset.view ? viewFilters(button.dataset.view, store.state.filters)
        : { ...scopes(store.state.filters), favoritedBy: button.dataset.curated };
      button.setAttribute('aria-current', String(VaultSearch.params(filters) === key));
    }
  });
  store.on('change:viewTitle', () => { title.textContent = store.state.viewTitle; });

  const openButton = /** @type {HTMLButtonElement} */ (saveForm.querySelector('.save-search-open'));
  const fields = /** @type {HTMLElement} */ (saveForm.querySelector('.save-search-fields'));
  const name = /** @type {HTMLInputElement} */ (saveForm.querySelector('input[name="name"]'));
  openButton.addEventListener('click', () => {
    fields.hidden = false;
    openButton.hidden = true;
    name.focus();
  });
  const closeForm = () => {
    fields.hidden = true;
    openButton.hidden = false;
    name.value = '';
  };
  /** @type {HTMLButtonElement} */ (saveForm.querySelector('.save-search-cancel')).addEventListener('click', closeForm);
  saveForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    const text = name.value.trim();
    if (!text || text.length > COLLECTION_NAME_MAX) {
      name.reportValidity();
      return;
    }
    try {
      const collection = await vault.saveCollection(text, { ...store.state.filters });
      closeForm();
      toast('Live collection saved.');
      renderSaved([...(store.state.catalog?.collections || []), collection]);
    } catch (err) {
      toast(/** @type {Error} */ (err).message, true);
    }
  });
}
