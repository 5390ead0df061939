// The active filter chips: one per value; clicking one removes that value and reloads.

import { CHIPLESS_KEYS, NON_FILTER_KEYS, fieldLabel } from '../model/fields.js';
import { VaultSearch } from '../model/vault_search.js';

/** What a tag chip adds while suggested tags count (the picker turns them on). */
export const SUGGESTED_MARK = '✧ incl. suggested';

/**
 * The chips for a set of filters, in filter order. A tag's chip says when suggested tags count
 * for it, so that the same tag reached two ways explains its two counts.
 * @param {Record<string, any>} filters
 * @returns {{key: string, value: string, label: string, suggested: boolean}[]}
 */
export function chipsFor(filters) {
  const chips = [];
  const withSuggested = filters.ai === 'true';
  for (const [key, value] of Object.entries(filters)) {
    if (CHIPLESS_KEYS.has(key) || NON_FILTER_KEYS.has(key)) continue;
    const suggested = withSuggested && VaultSearch.fields.includes(key) && key !== 'favoritedBy';
    for (const text of VaultSearch.values(value)) chips.push({ key, value: text, label: fieldLabel(key), suggested });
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
    root.replaceChildren(...chipsFor(store.state.filters).map(({ key, value, label, suggested }) => {
      const chip = doc.createElement('button');
      chip.type = 'button';
      chip.className = 'chip';
      chip.dataset.key = key;
      chip.dataset.value = value;
      chip.setAttribute('aria-label', `Remove ${label}: ${value}${suggested ? ' (suggested tags included)' : ''}`);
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
      chip.append(name, text);
      if (suggested) {
        const mark = doc.createElement('span');
        mark.className = 'chip-suggested';
        mark.textContent = SUGGESTED_MARK;
        chip.title = 'Suggested tags that await review count too ("Include suggested tags").';
        chip.append(mark);
      }
      chip.append(cross);
      chip.addEventListener('click', () => apply(VaultSearch.toggle(store.state.filters, key, value)));
      return chip;
    }));
  }
  store.on('change:filters', render);
  render();
}
