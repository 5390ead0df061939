// Search options: sort, suggested tags, visual meaning, and the card size.

import { SORTS } from '../model/fields.js';
import { currentSort } from './catalog.js';
import { CARD_SIZE, clampSize } from '../core/personal.js';

/**
 * @param {object} parts
 * @param {HTMLSelectElement} parts.sort
 * @param {HTMLInputElement} parts.ai
 * @param {HTMLInputElement} parts.meaning
 * @param {HTMLInputElement} parts.cardSize
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/personal.js').PersonalService} deps.personal
 * @param {(filters: Record<string, any>) => void} deps.apply sets filters and loads
 */
export function mountSearchOptions({ sort, ai, meaning, cardSize }, { store, personal, apply }) {
  const doc = sort.ownerDocument;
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

  /** @param {unknown} value */
  function showCardSize(value) {
    const size = clampSize(value, CARD_SIZE);
    cardSize.value = String(size);
    doc.documentElement.style.setProperty('--card-size', `${size}px`);
  }
  cardSize.addEventListener('input', () => showCardSize(cardSize.value));
  cardSize.addEventListener('change', () => personal.save({ layout: { cardSize: clampSize(cardSize.value, CARD_SIZE) } }));
  store.on('change:personal', () => showCardSize(store.state.personal.layout.cardSize));
  showCardSize(store.state.personal.layout.cardSize);

  store.on('change:filters', render);
  render();
}
