// The library's working layout: the top bar with its counter and menus, the workspace heading,
// the gallery views, the Refine column with the tag picker, and "Reset display layout".

import { mountFavorites } from './favorites.js';
import { mountGallery } from './gallery.js';
import { mountTagPicker } from './tag_picker.js';
import { menuButton, mountTopbar } from './topbar.js';
import { viewFilters } from '../search/views.js';

/** What "Reset display layout" stores, all at once. */
export const RESET_LAYOUT = Object.freeze({ cardSize: 260, inspectorWidth: 360, filterStripOpen: false, galleryView: 'mosaic' });

/**
 * @template {HTMLElement} T
 * @param {ParentNode} root
 * @param {string} selector
 * @returns {T}
 */
function part(root, selector) {
  const node = root.querySelector(selector);
  if (!node) throw new Error(`The page has no ${selector}.`);
  return /** @type {T} */ (node);
}

/**
 * @param {HTMLElement} page the page's root
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/personal.js').PersonalService} deps.personal
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {() => void} deps.openDeliver
 */
export function mountLayout(page, { store, vault, toast, personal, commands, openDeliver }) {
  const apply = commands.applyFilters;
  mountTopbar({
    jobs: part(page, '#jobs-button'),
    jobsCount: part(page, '#jobs-count'),
    accountInitials: part(page, '#account-initials'),
    badge: part(page, '#account-badge'),
    userLine: part(page, '#account-menu-user'),
    heading: part(page, '#workspace-title'),
    subtitle: part(page, '#workspace-subtitle'),
  }, { store, vault, openDeliver });
  menuButton(part(page, '#account-button'), part(page, '#account-menu'));

  // The Windows menu.
  const windowsMenu = part(page, '#windows-menu');
  menuButton(part(page, '#windows-button'), windowsMenu);
  const closeInspector = /** @type {HTMLButtonElement} */ (part(windowsMenu, '[data-layout-action="close-inspector"]'));
  closeInspector.addEventListener('click', () => commands.closeInspector('push'));
  const inspectorState = () => { closeInspector.disabled = !store.state.inspectorOpen; };
  store.on('change:inspectorOpen', inspectorState);
  inspectorState();
  part(windowsMenu, '[data-layout-action="reset-layout"]').addEventListener('click', () => personal.save({ layout: { ...RESET_LAYOUT } }));
  // The library views and saving a search are the sidebar's; the menu reaches them from anywhere.
  const nav = part(page, '#library-nav');
  for (const item of /** @type {HTMLButtonElement[]} */ ([...windowsMenu.querySelectorAll('[data-layout-view]')])) {
    item.addEventListener('click', () => /** @type {HTMLButtonElement | null} */ (
      nav.querySelector(`[data-view="${item.dataset.layoutView}"]`))?.click());
  }
  part(windowsMenu, '[data-layout-action="save-search"]').addEventListener('click', () => {
    /** @type {HTMLButtonElement | null} */ (page.querySelector('#save-search-form .save-search-open'))?.click();
  });

  // The status line, as the sidebar shows it.
  const statusLine = part(page, '#status-line');
  const statusCopy = part(windowsMenu, '#windows-status');
  const copyStatus = () => {
    statusCopy.textContent = statusLine.textContent;
    statusCopy.hidden = statusLine.hidden || !statusLine.textContent;
  };
  new MutationObserver(copyStatus).observe(statusLine, { childList: true, characterData: true, subtree: true, attributes: true });
  copyStatus();

  mountGallery({
    grid: part(page, '#results'),
    switcher: part(page, '#gallery-views'),
    cardSize: part(page, '#card-size-control'),
    cardSizeInput: part(page, '#card-size'),
  }, { store, personal });

  mountFavorites({
    toggle: part(page, '#favorites-toggle'),
    show: part(page, '#favorites-show'),
    choice: part(page, '#favorites-list'),
    mine: part(page, '#favorites-mine'),
  }, { store, vault, toast, apply });

  // The Refine column follows the filter strip's stored open state.
  const refine = part(page, '#refine');
  const picker = mountTagPicker({ picker: part(page, '#tag-picker'), match: part(page, '#tag-match') }, { store, vault, apply });
  function showRefine() {
    refine.hidden = !store.state.personal.layout.filterStripOpen;
    if (!refine.hidden) picker.load();
  }
  const collapse = () => personal.save({ layout: { filterStripOpen: false } });
  part(page, '#refine-collapse').addEventListener('click', collapse);
  refine.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    event.preventDefault();
    collapse();
  });
  part(page, '#refine-reset').addEventListener('click', () => {
    store.set({ viewTitle: 'All assets' });
    apply(viewFilters('all', store.state.filters));
  });
  store.on('change:personal', showRefine);
  showRefine();

  // Library scope and preview availability, each one choice that reloads.
  for (const [selector, key] of /** @type {[string, string][]} */ ([['#scope-visual', 'visual'], ['#scope-preview', 'preview']])) {
    const select = /** @type {HTMLSelectElement} */ (part(page, selector));
    select.addEventListener('change', () => apply({ ...store.state.filters, [key]: select.value }));
    const show = () => {
      const value = String(store.state.filters[key] ?? '');
      select.value = [...select.options].some((o) => o.value === value) ? value : select.options[0].value;
    };
    store.on('change:filters', show);
    show();
  }
}
