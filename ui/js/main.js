// Starts the library page. The only module that knows every feature, and the one place where
// the order in which they start is fixed.

import { Store } from './core/store.js';
import { createApi } from './core/api.js';
import { mountToast } from './core/toast.js';
import { createAddress, filtersFromAddress } from './core/address.js';
import { createPersonal } from './core/personal.js';
import { mountBoot } from './core/boot.js';
import { mountUser } from './core/user.js';
import { mountWorkspaces } from './core/workspaces.js';
import { mountKeyboard } from './core/keyboard.js';
import { mountStatus } from './core/status.js';
import { mountSessionActivity } from './core/session.js';
import { mountInstall } from './core/install.js';
import { mountDialogs } from './core/dialogs.js';
import { VaultPreviewSurface } from './previews/preview_surface.js';
import { createCatalog } from './search/catalog.js';
import { mountResults } from './search/results.js';
import { mountSelection } from './search/selection.js';
import { mountViews, viewFilters } from './search/views.js';
import { mountChips } from './search/chips.js';
import { mountFilterForm } from './search/filter_form.js';
import { mountSearchField } from './search/search_field.js';
import { mountSearchOptions } from './search/search_options.js';
import { mountTagStrip } from './search/tag_strip.js';
import { mountExportJson } from './search/export_json.js';
import { mountInspector } from './inspector/inspector.js';

/**
 * @template {HTMLElement} T
 * @param {string} selector
 * @returns {T}
 */
function $(selector) {
  const node = document.querySelector(selector);
  if (!node) throw new Error(`The page has no ${selector}.`);
  return /** @type {T} */ (node);
}

/** The services every feature receives; later features are mounted with them. */
export const services = start();

function start() {
  // Core: state, requests, messages, address.
  const { filters, asset } = filtersFromAddress(location.search, { visual: 'true', preview: 'all' });
  const store = new Store({ filters });
  const api = createApi({ store });
  /** @type {() => void} */
  let reload = () => {};
  const toast = mountToast($('#toast'), { store, api, reload: () => reload() });
  const main = $('#main');
  const address = createAddress({ store, scroller: main });
  const personal = createPersonal({ store, api, toast });
  mountDialogs(document);

  // Previews: one surface for the whole page.
  const surface = new VaultPreviewSurface({ grid: $('#results'), inspector: $('#inspector') });

  // Search: the catalog, then everything drawn from its answers.
  const catalog = createCatalog({ store, api, toast, surface, writeAddress: address.write });
  const load = () => catalog.load({ history: 'push' });
  reload = () => { catalog.load({ history: 'replace' }); };
  address.setLoad(catalog.load);
  /** @param {Record<string, any>} next */
  const apply = (next) => {
    store.set({ filters: next });
    load();
  };
  const clearAll = () => apply(viewFilters('all', store.state.filters));

  mountBoot($('#boot'), { store, retry: () => { catalog.load({ history: 'replace' }); } });
  const user = mountUser($('#account'), { store, api, toast, page: $('#app'), workspaceTag: $('#workspace-tag') });
  const workspaces = mountWorkspaces($('#workspace-rail'), {
    store, toast, personal, sections: { collections: $('#collections-workspace'), folders: $('#folders-workspace') },
  });
  mountResults({
    grid: $('#results'), label: $('#result-label'), loadMore: $('#load-more'), empty: $('#empty-note'),
    banner: $('#source-banner'), scroller: main,
  }, { store, catalog, clearAll });
  mountSelection({
    selectLoaded: $('#select-loaded'), edit: $('#edit-selected'), compare: $('#compare-selected'), basket: $('#basket-add'),
  }, { store });
  mountViews({
    nav: $('#library-nav'), curated: $('#curated-lists'), saved: $('#saved-search-list'),
    saveForm: $('#save-search-form'), title: $('#view-title'),
  }, { store, api, toast, apply });
  mountChips($('#active-chips'), { store, apply });
  mountFilterForm($('#filter-form'), { store, apply });
  mountSearchField({ form: $('#search-bar'), input: $('#search-input'), assist: $('#search-assist') },
    { store, api, personal, load });
  mountSearchOptions({
    sort: $('#sort-select'), ai: $('#ai-toggle'), meaning: $('#meaning-toggle'), cardSize: $('#card-size'),
  }, { store, personal, apply });
  mountTagStrip($('#tag-strip'), { store, api, personal, toggle: $('#tag-strip-toggle'), apply });
  mountExportJson($('#export-json'), { store, api, toast });
  mountInspector($('#inspector'), { store, api, toast, address, personal, linkAsset: asset });

  // Page-wide services that follow the user.
  mountKeyboard({ store, searchInput: $('#search-input'), inspector: $('#inspector') });
  mountStatus($('#status-line'), { store, api });
  mountSessionActivity({ store, api });
  mountInstall($('#install-button'));

  // Start: the user and the personal layout, then the first results.
  user.load();
  personal.load().then(() => workspaces.restore());
  catalog.load({ history: 'replace' });

  return { store, api, toast, address, personal, surface, catalog, workspaces };
}
