// The Refine column beside the results: "Reset", the collapse button (and Escape inside it), the
// library scope and preview availability, the tag match and the tag picker. The search bar's
// "Filter by tags" opens and closes it; whether it is open is kept in the personal layout.

import { mountTagPicker } from './tag_picker.js';
import { VIEW_TITLES, viewFilters } from '../model/views.js';

/**
 * @param {object} parts
 * @param {HTMLElement} parts.refine the column
 * @param {HTMLButtonElement} parts.toggle the search bar's button that opens and closes it
 * @param {HTMLButtonElement} parts.reset
 * @param {HTMLButtonElement} parts.collapse
 * @param {HTMLSelectElement} parts.visual the library scope
 * @param {HTMLSelectElement} parts.preview preview availability
 * @param {HTMLElement} parts.picker
 * @param {HTMLElement} parts.match
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../shell/personal.js').PersonalService} deps.personal
 * @param {(filters: Record<string, any>) => void} deps.apply
 * @param {import('./views.js').Views['open']} deps.openView shows a named view's results
 */
export function mountRefine({ refine, toggle, reset, collapse, visual, preview, picker, match }, { store, vault, personal, apply, openView }) {
  const tags = mountTagPicker({ picker, match }, { store, vault, apply });
  function show() {
    const open = !!store.state.personal.layout.filterStripOpen;
    if (open === !refine.hidden) return;
    refine.hidden = !open;
    toggle.setAttribute('aria-expanded', String(open));
    tags.setShown(open);
  }
  // Closing from inside the column gives the focus back to the button that opens it.
  const close = () => {
    const inside = refine.contains(refine.ownerDocument.activeElement);
    personal.save({ layout: { filterStripOpen: false } });
    if (inside) toggle.focus();
  };
  toggle.addEventListener('click', () => personal.save({ layout: { filterStripOpen: refine.hidden } }));
  collapse.addEventListener('click', close);
  refine.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    event.preventDefault();
    close();
  });
  reset.addEventListener('click', () => openView(viewFilters('all', store.state.libraryScope), VIEW_TITLES.all));
  store.on('change:personal', show);
  show();

  // Library scope and preview availability, each one choice that reloads.
  for (const [select, key] of /** @type {[HTMLSelectElement, string][]} */ ([[visual, 'visual'], [preview, 'preview']])) {
    select.addEventListener('change', () => apply({ ...store.state.filters, [key]: select.value }));
    const follow = () => {
      const value = String(store.state.filters[key] ?? '');
      select.value = [...select.options].some((o) => o.value === value) ? value : select.options[0].value;
    };
    store.on('change:filters', follow);
    follow();
  }
}
