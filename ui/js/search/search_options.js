// Search options: sort, suggested tags and visual meaning.

import { SORTS } from '../model/fields.js';
import { currentSort } from './catalog.js';

/**
 * @param {object} parts
 * @param {HTMLSelectElement} parts.sort
 * @param {HTMLInputElement} parts.ai
 * @param {HTMLInputElement} parts.meaning
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {(filters: Record<string, any>) => void} deps.apply sets filters and loads
 */
export function mountSearchOptions({ sort, ai, meaning }, { store, apply }) {
  sort.replaceChildren(...SORTS.map(([value, label]) => new Option(label, value)));

  function render() {
    const { filters } = store.state;
    sort.value = currentSort(filters);
    ai.checked = filters.ai === 'true';
    meaning.checked = filters.meaning === 'true';
  }

  sort.addEventListener('change', () => apply({ ...store.state.filters, sort: sort.value }));
  /** @param {HTMLInputElement} box @param {string} key */
  const flag = (box, key) => box.addEventListener('change', () => {
    const next = { ...store.state.filters };
    if (box.checked) next[key] = 'true';
    else delete next[key];
    apply(next);
  });
  flag(ai, 'ai');
  flag(meaning, 'meaning');

  store.on('change:filters', render);
  render();
}
