// The active filter chips: one per value; clicking one removes that value and reloads.

import { CHIPLESS_KEYS, NON_FILTER_KEYS, fieldLabel } from '../model/fields.js';
import { VaultSearch } from '../model/vault_search.js';

/**
 * The chips for a set of filters, in filter order.
 * @param {Record<string, any>} filters
 * @returns {{key: string, value: string, label: string}[]}
 */
export function chipsFor(filters) {
  const chips = [];
  for (const [key, value] of Object.entries(filters)) {
    if (CHIPLESS_KEYS.has(key) || NON_FILTER_KEYS.has(key)) continue;
    for (const text of VaultSearch.values(value)) chips.push({ key, value: text, label: fieldLabel(key) });
  }
  return chips;
}

/**
 * @param {HTMLElement} root
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {(filters: Record<string, any>) => void} deps.apply sets filters and loads
 */
export function mountChips(root, { store, apply }) {
  const doc = root.ownerDocument;
  function render() {
    root.replaceChildren(...chipsFor(store.state.filters).map(({ key, value, label }) => {
      const chip = doc.createElement('button');
      chip.type = 'button';
      chip.className = 'chip';
      chip.dataset.key = key;
      chip.dataset.value = value;
      chip.setAttribute('aria-label', `Remove ${label}: ${value}`);
      const name = doc.createElement('span');
      name.className = 'chip-label';
      name.textContent = `${label}:`;
      const text = doc.createElement('span');
      text.className = 'chip-value';
      text.textContent = value;
      const cross = doc.createElement('span');
      cross.className = 'chip-x';
      cross.setAttribute('aria-hidden', 'true');
      cross.textContent = '×';
      chip.append(name, text, cross);
      chip.addEventListener('click', () => apply(VaultSearch.toggle(store.state.filters, key, value)));
      return chip;
    }));
  }
  store.on('change:filters', render);
  render();
}
