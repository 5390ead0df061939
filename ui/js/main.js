// Starts the library page. The only module that knows every feature, the one place where the
// order in which they start is fixed, and where each command is given to the feature that owns it.

import { Store } from './core/store.js';
import { createApi } from './core/api.js';
import { createVault } from './vault/vault.js';
import { EVENTS } from './core/events.js';
import { createCommands, mountCommandButtons } from './core/commands.js';
import { createCan, applyVisibility } from './core/roles.js';
import { createDialogs } from './core/dialogs.js';
import { mountToast } from './core/toast.js';
import { createAddress, startFromAddress } from './shell/address.js';
import { createSelection } from './core/selection.js';
import { createPersonal } from './shell/personal.js';
import { mountBoot } from './core/boot.js';
import { mountUser } from './shell/user.js';
import { mountWorkspaces } from './shell/workspaces.js';
import { createKeyboard } from './core/keyboard.js';
import { mountPageKeys } from './core/page_keys.js';
import { mountStatus } from './shell/status.js';
import { mountSessionActivity } from './shell/session.js';
import { mountInstall } from './core/install.js';
import { VaultPreviewSurface } from './previews/preview_surface.js';
import { createCatalog } from './search/catalog.js';
import { mountResults } from './search/results.js';
import { mountSelection } from './search/selection_bar.js';
import { mountViews, viewFilters } from './search/views.js';
import { mountChips } from './search/chips.js';
import { mountFilterForm } from './search/filter_form.js';
import { mountSearchField } from './search/search_field.js';
import { mountSearchOptions } from './search/search_options.js';
import { mountExportJson } from './search/export_json.js';
import { mountInspector } from './inspector/inspector.js';
import { mountInspectorOverlay } from './inspector/overlay.js';
import { mountEditor } from './inspector/editor.js';
import { mountViewer } from './inspector/viewer.js';
import { mountRecord } from './record/record.js';
import { mountSettingsDialog } from './desktop/settings_dialog.js';
import { mountFolders } from './folders/folders.js';
import { mountTopbar, mountWindowsMenu, menuButton } from './shell/topbar.js';
import { mountGrid } from './search/grid.js';
import { mountFavorites } from './search/favorites.js';
import { mountStar } from './search/star.js';
import { mountRefine } from './search/refine.js';
import { mountVocabularyAdmin } from './curation/vocabulary_admin.js';
import { mountSavedSearches } from './curation/saved_searches.js';
import { mountStudioStatus } from './studio/studio_status.js';
import { downloadsPage } from './studio/studio_rules.js';
import { mountBasket } from './basket/basket.js';
import { mountCollections } from './basket/collections.js';
import { desktopBridge } from './core/desktop.js';
import { mountDuplicates } from './cleanup/duplicates.js';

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
  // Core: state, the command table, the address, requests, messages.
  const link = startFromAddress();
  const store = new Store({ filters: link.filters });
  const table = createCommands();
  const { commands } = table;
  const owned = table.owned;
  const can = createCan(store);
  const main = $('#main');
  const selection = createSelection({ store });
  const address = createAddress({ store, selection, scroller: main, commands });
  const api = createApi({ store, here: address.here, navigate: address.navigate });
  const vault = createVault({ api });
  const toast = mountToast($('#toast'), { store, undo: (change) => vault.undo(change), reload: () => commands.reloadResults() });
  const personal = createPersonal({ store, vault, toast });
  const keyboard = createKeyboard({ store });
  const dialogs = createDialogs({ store, keyboard, template: $('#dialog-shell'), column: $('#workspace-dialogs') });

  // Previews: one surface for the whole page.
  const surface = new VaultPreviewSurface({
    grid: $('#results'), scroller: main, origin: address.origin(), promote: vault.promotePreview,
    inspectorOpen: () => store.state.inspectorOpen, modals: () => dialogs.modals(),
  });
  store.on(EVENTS.serviceReady, () => surface.retryTransient());

  // Search: the catalog, then everything drawn from its answers.
  const catalog = createCatalog({ store, vault, toast, surface, address, scroller: main });
  table.own('search', catalog.commands);
  address.setLoad(catalog.load);
  const apply = commands.applyFilters;
  const clearAll = () => apply(viewFilters('all', store.state.libraryScope));

  mountBoot($('#boot'), { store, retry: () => commands.reloadResults(), commands, owned });
  const user = mountUser($('#account'), {
    store, vault, toast, workspaceTag: $('#workspace-tag'), navigate: address.navigate, reload: address.reload,
  });
  const workspaces = mountWorkspaces($('#workspace-rail'), { store, personal, dialogs, commands, owned });
  const grid = mountGrid({
    grid: $('#results'), scroller: main, switcher: $('#gallery-views'), cardSize: $('#card-size-control'), cardSizeInput: $('#card-size'),
  }, { store, selection, keyboard, personal, commands, owned });
  surface.positions = grid;
  mountResults({
    label: $('#result-label'), loadMore: $('#load-more'), empty: $('#empty-note'), banner: $('#source-banner'),
  }, { store, catalog, clearAll });
  mountSelection({
    selectLoaded: $('#select-loaded'), count: $('#selection-count'), edit: $('#edit-selected'),
    compare: $('#compare-selected'), basket: $('#basket-add'),
  }, { store, selection, can, commands });
  const views = mountViews({
    nav: $('#library-nav'), curated: $('#curated-lists'), saved: $('#saved-search-list'),
    saveForm: $('#save-search-form'), title: $('#view-title'), menu: $('#windows-menu'),
  }, { store, vault, toast, commands });
  mountChips($('#active-chips'), { store, apply });
  mountFilterForm($('#filter-form'), { store, apply });
  const searchField = mountSearchField({ form: $('#search-bar'), input: $('#search-input'), assist: $('#search-assist') },
    { store, vault, personal, commands });
  mountSearchOptions({
    sort: $('#sort-select'), ai: $('#ai-toggle'), meaning: $('#meaning-toggle'),
  }, { store, apply });
  mountFavorites({ toggle: $('#favorites-toggle'), show: $('#favorites-show'), choice: $('#favorites-list'), mine: $('#favorites-mine') },
    { store, vault, toast, apply, openView: views.open, reload: () => commands.reloadResults() });
  mountRefine({
    refine: $('#refine'), toggle: $('#refine-toggle'), reset: $('#refine-reset'), collapse: $('#refine-collapse'), visual: $('#scope-visual'),
    preview: $('#scope-preview'), picker: $('#tag-picker'), match: $('#tag-match'),
  }, { store, vault, personal, apply, openView: views.open });
  mountExportJson($('#export-json'), { vault, toast, query: address.query, searchText: searchField.draft });

  const inspector = mountInspector($('#inspector'), {
    store, vault, toast, address, personal, commands, owned, linkAsset: link.asset,
  });
  table.own('inspector', { inspect: inspector.inspect, closeInspector: inspector.close, stepInspector: inspector.step });

  // Features built on the seams above plug in here: mount, then own their commands.
  mountInspectorOverlay({ store, slot: inspector.slot, commands, toast, bridge: desktopBridge });
  table.own('star', mountStar({ grid: $('#results'), slot: inspector.slot }, { store, vault, toast, keyboard }));
  table.own('editor', mountEditor({ dialogs, vault, toast, commands, store }));
  table.own('viewer', mountViewer({ dialogs, keyboard, store, vault, toast, commands }));
  table.own('record', mountRecord({ dialogs, keyboard, store, vault, toast, commands, can, bridge: desktopBridge }));
  table.own('folders', mountFolders($('#folders-workspace'), { store, vault, toast, commands, keyboard, bridge: desktopBridge }));
  table.own('vocabulary', mountVocabularyAdmin({ dialogs, vault, toast, can, commands }));
  table.own('saved-searches', mountSavedSearches({ dialogs, vault, store, can, commands }));
  table.own('studio', mountStudioStatus({ dialogs, vault, store, toast, can, origin: address.origin }));
  // The status line opens "Studio status" for everyone who sees it, in the sidebar and the Windows menu.
  for (const line of [$('#status-line'), $('#windows-status')]) line.addEventListener('click', () => commands.openStudioStatus());
  const basket = mountBasket({ store, vault, toast, personal, dialogs, count: $('#basket-count') });
  table.own('basket', basket.commands);
  table.own('collections', mountCollections($('#collections-workspace'), {
    store, vault, toast, commands, owned, can, basket: basket.basket, choose: (workspace) => workspaces.choose(workspace),
  }));
  table.own('duplicates', mountDuplicates({
    dialogs, vault, toast, commands, can, store, choose: (workspace) => workspaces.choose(workspace),
  }));
  // Each workspace other than "find" is shown by the feature that owns its command.
  workspaces.register('tag', { command: 'openRecord', show(inspected) {
    const recordOf = inspected || store.state.assets[0]?.id;
    if (recordOf) commands.openRecord(recordOf);
    else toast('Find an image first, then choose Tag.');
  } });
  workspaces.register('clean', { command: 'openDuplicates', show: () => commands.openDuplicates() });
  workspaces.register('deliver', { command: 'openBasket', show: () => commands.openBasket() });
  workspaces.register('collections', { command: 'showCollections', show: () => commands.showCollections(), section: $('#collections-workspace') });
  workspaces.register('folders', { command: 'showFolders', show: () => commands.showFolders(), section: $('#folders-workspace') });
  const settings = mountSettingsDialog({ dialogs, bridge: desktopBridge });
  // A plain browser has no command interface: the settings entry stays hidden there.
  if (settings.available) table.own('settings', { openSettings: settings.openSettings });

  // The page's chrome: the top bar with its menus and the workspace heading.
  const topbar = mountTopbar({
    jobs: $('#jobs-button'), jobsCount: $('#jobs-count'), accountInitials: $('#account-initials'), badge: $('#account-badge'),
    userLine: $('#account-menu-user'), heading: $('#workspace-title'), subtitle: $('#workspace-subtitle'),
  }, {
    store, vault, openDeliver: () => workspaces.choose('deliver'),
    // Only administrators read the studio's public address, where the download page lives.
    downloadsPage: async () => (can('administer') ? downloadsPage((await vault.setup()).publicURL) : ''),
  });
  // The person's own job actions show in the counter at once, not at its next look.
  store.on(EVENTS.jobsChanged, () => topbar.refreshJobs());
  menuButton($('#account-button'), $('#account-menu'), keyboard);
  menuButton($('#windows-button'), $('#windows-menu'), keyboard);
  mountWindowsMenu($('#windows-menu'), { store, commands, personal });

  // Page-wide services that follow the user.
  mountPageKeys({ keyboard, store, selection, searchInput: $('#search-input'), dialogs, commands });
  mountStatus($('#status-line'), $('#windows-status'), { store, vault, can });
  mountSessionActivity({ store, vault });
  mountInstall($('#install-button'));
  mountCommandButtons($('#app'), commands);

  // What the user sees follows the role and which commands have owners.
  const page = $('#app');
  const showAllowed = () => applyVisibility(page, { can, owned });
  store.on('change:user', showAllowed);
  table.onOwnersChanged(showAllowed);
  showAllowed();

  // Start: the user and the personal layout, then the first results.
  user.load();
  personal.load().then(() => workspaces.restore());
  catalog.load({ history: 'replace' });

  return {
    store, selection, keyboard, api, vault, toast, address, personal, surface, catalog, grid, workspaces, dialogs, inspector, commands, table, can,
  };
}
