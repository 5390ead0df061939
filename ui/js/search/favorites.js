// The favourites strip: "★ Favorites" opens or leaves the favourites view, "Show" chooses one of
// the server's favourite lists while it is open, "★ My favorites" opens the user's own.

import { FAVORITE_KEYS } from '../model/fields.js';
import { scopes } from '../model/filter_defaults.js';
import { EVENTS } from '../core/events.js';

/** The filters of a favourites view of one list ("me": the user's own stars). @param {string} list */
export function favoritesFilters(list) {
  return { visual: 'false', preview: 'all', favoriteList: list };
}

/** Whether the filters show a favourites view. @param {Record<string, any>} filters */
export function inFavorites(filters) {
  return [...FAVORITE_KEYS].some((key) => filters[key] !== undefined && filters[key] !== '');
}

/** The filters without their favourite keys. @param {Record<string, any>} filters */
export function withoutFavorites(filters) {
  const next = { ...filters };
  for (const key of FAVORITE_KEYS) delete next[key];
  return next;
}

/**
 * The lists grouped by their group, in the server's order.
 * @param {{id: string, name: string, count: number, group: string}[]} lists
 * @returns {[string, {id: string, label: string}[]][]}
 */
export function favoriteGroups(lists) {
  /** @type {Map<string, {id: string, label: string}[]>} */
  const groups = new Map();
  for (const l of lists) {
    if (!groups.has(l.group)) groups.set(l.group, []);
    /** @type {{id: string, label: string}[]} */ (groups.get(l.group)).push({ id: l.id, label: `${l.name} · ${l.count}` });
  }
  return [...groups];
}

/**
 * @param {object} parts
 * @param {HTMLButtonElement} parts.toggle "★ Favorites"
 * @param {HTMLElement} parts.show the "Show" label around the list choice
 * @param {HTMLSelectElement} parts.choice
 * @param {HTMLButtonElement} parts.mine "★ My favorites"
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {(filters: Record<string, any>) => void} deps.apply
 * @param {import('./views.js').Views['open']} deps.openView shows a named view's results
 * @param {() => void} deps.reload loads the current results again, in place
 */
export function mountFavorites({ toggle, show, choice, mine }, { store, vault, toast, apply, openView, reload }) {
  let loaded = false;

  async function loadLists() {
    if (loaded) return;
    loaded = true;
    try {
      const groups = favoriteGroups(await vault.favoriteLists());
      choice.replaceChildren(...groups.map(([group, lists]) => {
        const optgroup = choice.ownerDocument.createElement('optgroup');
        optgroup.label = group;
        optgroup.append(...lists.map((l) => new Option(l.label, l.id)));
        return optgroup;
      }));
      render();
    } catch (err) {
      loaded = false;
      if (inFavorites(store.state.filters)) toast(`Favorites could not load: ${/** @type {Error} */ (err).message}`, true);
    }
  }

  /** @param {string} list */
  function open(list) {
    openView(favoritesFilters(list), list === 'me' ? '★ My favorites' : '★ Favorites');
  }

  function render() {
    const { filters } = store.state;
    const active = inFavorites(filters);
    toggle.setAttribute('aria-pressed', String(active));
    show.hidden = !active;
    if (active) {
      loadLists();
      choice.value = String(filters.favoriteList || '');
    }
  }

  toggle.addEventListener('click', () => {
    if (inFavorites(store.state.filters)) {
      // Back to the library scope: the favourites view's own (all files) stays with it. The views
      // name the filters it leaves.
      apply({ ...withoutFavorites(store.state.filters), ...scopes(store.state.libraryScope) });
    } else {
      open('me');
    }
  });
  choice.addEventListener('change', () => open(choice.value));
  mine.addEventListener('click', () => open('me'));
  store.on('change:filters', render);
  // A star saved on or off changes the lists' counts, and what a favourites view holds.
  store.on(EVENTS.starred, () => {
    loaded = false;
    if (!inFavorites(store.state.filters)) return;
    loadLists();
    reload();
  });
  render();
}
