// Library views in the sidebar: all assets, review queue, approved, favourites, the team's
// curated lists and saved searches, with "Save this search". The one writer of the view title:
// a view opened by name keeps its name, other filters are named after the view they match.

import { VaultSearch } from '../model/vault_search.js';
import { formatCount } from '../model/format.js';
import { scopes } from '../model/filter_defaults.js';
import { CURATED_LISTS, COLLECTION_NAME_MAX, VIEW_TITLES, viewFilters } from '../model/views.js';

export { viewFilters };
import { EVENTS } from '../core/events.js';

/**
 * @param {object} parts
 * @param {HTMLElement} parts.nav library navigation
 * @param {HTMLElement} parts.curated list of curated favourites
 * @param {HTMLElement} parts.saved list of saved searches
 * @param {HTMLFormElement} parts.saveForm
 * @param {HTMLElement} parts.title the view title
 * @param {HTMLElement} parts.menu the "Windows" menu, which offers the built-in views and saving a search
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/events.js').Commands} deps.commands
 */
export function mountViews({ nav, curated, saved, saveForm, title, menu }, { store, vault, toast, commands }) {
  const doc = nav.ownerDocument;

  // The library scope is the one the person browses in. A favourites view looks over all files
  // for its own sake: it neither changes the scope the views go back to nor the library's count,
  // so "All assets" does not count other records while a favourites list is open.
  const ownScope = () => !store.state.filters.favoriteList;
  function followScope() {
    if (!ownScope()) return;
    const scope = scopes(store.state.filters);
    const now = scopes(store.state.libraryScope);
    if (scope.visual !== now.visual || scope.preview !== now.preview) store.set({ libraryScope: scope });
  }
  followScope();
  /** The filters of a built-in view, in the library scope. @param {string} view */
  const viewOf = (view) => viewFilters(view, store.state.libraryScope);
  /** The filters of a team pick, in the library scope. @param {string} name */
  const pickOf = (name) => ({ ...scopes(store.state.libraryScope), favoritedBy: name });

  /** @type {{title: string, key: string} | null} */
  let chosen = { title: 'All assets', key: VaultSearch.params(viewOf('all')) };

  /**
   * Shows the results of a named view.
   * @param {Record<string, any>} filters
   * @param {string} viewTitle
   */
  function open(filters, viewTitle) {
    chosen = { title: viewTitle, key: VaultSearch.params(filters) };
    store.set({ viewTitle });
    commands.applyFilters(filters);
  }

  const viewButtons = /** @type {HTMLButtonElement[]} */ ([...nav.querySelectorAll('[data-view]'), ...menu.querySelectorAll('[data-layout-view]')]);
  for (const button of viewButtons) {
    const view = button.dataset.view || button.dataset.layoutView || 'all';
    button.addEventListener('click', () => open(viewOf(view), /** @type {Record<string,string>} */ (VIEW_TITLES)[view]));
  }

  curated.replaceChildren(...CURATED_LISTS.map((name) => {
    const item = doc.createElement('li');
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'nav-item';
    button.textContent = `★ ${name}`;
    button.dataset.curated = name;
    button.addEventListener('click', () => open(pickOf(name), `★ ${name}`));
    item.append(button);
    return item;
  }));

  /** @param {import('../vault/vault.js').SavedSearch[]} collections */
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
    const review = nav.querySelector('[data-count="review"]');
    if (review) review.textContent = formatCount(answer?.reviewCount);
    if (!append && answer) renderSaved(answer.collections);
    if (answer && ownScope()) store.set({ libraryTotal: answer.total });
    else if (answer && store.state.libraryTotal === null) countLibrary();
  });
  /** The library's count when the page starts inside a favourites view: one count-only search. */
  let counting = false;
  async function countLibrary() {
    if (counting) return;
    counting = true;
    try {
      const { total } = await vault.catalog(VaultSearch.params({ ...scopes(store.state.libraryScope), limit: 0 }));
      if (store.state.libraryTotal === null) store.set({ libraryTotal: total });
    } catch {
      // The count comes with the next results in the library scope.
    } finally {
      counting = false;
    }
  }
  // "All assets" and the top bar's heading count the same records: the library in its scope.
  store.on('change:libraryTotal', () => {
    const total = nav.querySelector('[data-count="total"]');
    if (total) total.textContent = store.state.libraryTotal === null ? '' : formatCount(store.state.libraryTotal);
  });

  /**
   * The title of the named view whose filters these are, however it was opened (the sidebar,
   * the Collections workspace, the favourites strip): a built-in view, a team pick, a favourites
   * list or a saved search.
   * @param {string} key the filters' query
   */
  function namedTitle(key) {
    const current = store.state.filters;
    const view = Object.keys(VIEW_TITLES).find((v) => VaultSearch.params(viewFilters(v, current)) === key);
    if (view) return /** @type {Record<string, string>} */ (VIEW_TITLES)[view];
    const pick = CURATED_LISTS.find((name) => VaultSearch.params({ ...scopes(current), favoritedBy: name }) === key);
    if (pick) return `★ ${pick}`;
    if (current.favoriteList) return '★ Favorites';
    return (store.state.catalog?.collections || []).find((c) => VaultSearch.params(c.filters) === key)?.name || null;
  }

  store.on('change:filters', () => {
    followScope();
    const key = VaultSearch.params(store.state.filters);
    if (!chosen || chosen.key !== key) {
      const named = namedTitle(key);
      chosen = named ? { title: named, key } : null;
      store.set({ viewTitle: named || (store.state.filters.q ? 'Search results' : 'Filtered assets') });
    }
    for (const button of /** @type {NodeListOf<HTMLElement>} */ (nav.querySelectorAll('[data-view], [data-curated]'))) {
      const filters = button.dataset.view ? viewOf(button.dataset.view) : pickOf(button.dataset.curated || '');
      button.setAttribute('aria-current', String(VaultSearch.params(filters) === key));
    }
  });
  store.on('change:viewTitle', () => { title.textContent = store.state.viewTitle; });

  const openButton = /** @type {HTMLButtonElement} */ (saveForm.querySelector('.save-search-open'));
  const fields = /** @type {HTMLElement} */ (saveForm.querySelector('.save-search-fields'));
  const name = /** @type {HTMLInputElement} */ (saveForm.querySelector('input[name="name"]'));
  const openForm = () => {
    fields.hidden = false;
    openButton.hidden = true;
    name.focus();
  };
  openButton.addEventListener('click', openForm);
  /** @type {HTMLElement} */ (menu.querySelector('[data-layout-action="save-search"]')).addEventListener('click', openForm);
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
      // The saved searches come with the results: a reload in place brings the new one to every
      // place that lists them (the Collections workspace, "Manage saved searches").
      commands.reloadResults();
    } catch (err) {
      toast(/** @type {Error} */ (err).message, true);
    }
  });

  return { open };
}

/** @typedef {ReturnType<typeof mountViews>} Views */
