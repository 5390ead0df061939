// The filter form of the sidebar: a checkbox group per multi-value field, lists for the other
// fields, milestone text and artwork dates. Any change loads at once.

import { ENUMS, DEFAULT_FORMATS, fieldLabel } from '../model/fields.js';
import { VaultSearch } from '../model/vault_search.js';
import { EVENTS } from '../core/events.js';
import { rerender } from '../core/dom.js';

/** Single-value fields offered as lists, in order. */
const LIST_FIELDS = ['status', 'creationOrigin', 'quality', 'performance', 'format', 'layered', 'minCompletion', 'milestoneRelation'];

/**
 * The values a list offers, after "Any".
 * @param {string} key
 * @param {string[]} formats formats the server has seen
 * @returns {[string, string][]} value and text
 */
export function listOptions(key, formats) {
  if (key === 'format') return (formats.length ? formats : DEFAULT_FORMATS).map((f) => [f, f]);
  if (key === 'layered') return [['true', 'Layered source available']];
  if (key === 'minCompletion') return [50, 70, 80, 90, 100].map((n) => [String(n), `${n}%`]);
  const values = /** @type {Record<string, string[]>} */ (ENUMS)[key] || [];
  return values.filter(Boolean).map((v) => [v, v]);
}

/**
 * @param {HTMLFormElement} form
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {(filters: Record<string, any>) => void} deps.apply sets filters and loads
 */
export function mountFilterForm(form, { store, apply }) {
  const doc = form.ownerDocument;
  const root = /** @type {HTMLElement} */ (form.querySelector('.filter-fields'));
  /** @type {Set<string>} groups the user opened */
  const opened = new Set();

  function render() {
    const { filters, catalog } = store.state;
    const counts = catalog?.facets || new Map();
    const formats = catalog?.formats || [];
    /** @type {HTMLElement[]} */
    const nodes = [];

    for (const key of LIST_FIELDS) {
      const select = doc.createElement('select');
      select.append(new Option('Any', ''));
      const current = VaultSearch.values(filters[key]).at(-1) || '';
      const options = listOptions(key, formats);
      if (current && !options.some(([v]) => v === current)) options.push([current, current]);
      for (const [value, text] of options) select.append(new Option(text, value, false, value === current));
      nodes.push(labelled(key, select, filters));
    }
    for (const [key, type] of [['milestone', 'text'], ['from', 'date'], ['to', 'date']]) {
      const input = doc.createElement('input');
      input.type = type;
      nodes.push(labelled(key, input, filters));
    }

    for (const key of VaultSearch.fields) {
      const selected = VaultSearch.values(filters[key]);
      const known = counts.get(key) || new Map();
      const values = [...new Set([...selected, ...known.keys()])];
      if (!values.length) continue;
      const group = doc.createElement('details');
      group.className = 'filter-group';
      group.open = selected.length > 0 || opened.has(key);
      group.addEventListener('toggle', () => {
        if (group.open) opened.add(key);
        else opened.delete(key);
      });
      const summary = doc.createElement('summary');
      summary.textContent = selected.length ? `${fieldLabel(key)} (${selected.length})` : fieldLabel(key);
      const options = doc.createElement('div');
      options.className = 'options';
      for (const value of values) {
        const line = doc.createElement('label');
        line.className = 'check';
        const box = doc.createElement('input');
        box.type = 'checkbox';
        box.dataset.key = key;
        box.value = value;
        box.checked = selected.includes(value);
        box.dataset.focusKey = `${key}\u0000${value}`;
        const text = doc.createElement('span');
        text.textContent = value;
        line.append(box, text);
        const count = known.get(value);
        if (count !== undefined) {
          const n = doc.createElement('span');
          n.className = 'filter-count';
          n.textContent = String(count);
          line.append(n);
        }
        options.append(line);
      }
      group.append(summary, options);
      nodes.push(group);
    }

    rerender(root, nodes);
  }

  /**
   * A filter's control under its label, showing the filter's value.
   * @param {string} key
   * @param {HTMLInputElement | HTMLSelectElement} control
   * @param {Record<string, any>} filters
   */
  function labelled(key, control, filters) {
    const label = doc.createElement('label');
    label.className = 'field';
    const name = doc.createElement('span');
    name.textContent = fieldLabel(key);
    control.name = key;
    control.dataset.focusKey = key;
    control.value = VaultSearch.values(filters[key]).at(-1) || '';
    label.append(name, control);
    return label;
  }

  form.addEventListener('change', (event) => {
    const target = /** @type {HTMLInputElement | HTMLSelectElement} */ (event.target);
    const { filters } = store.state;
    if (target instanceof HTMLInputElement && target.type === 'checkbox' && target.dataset.key) {
      apply(VaultSearch.toggle(filters, target.dataset.key, target.value));
      return;
    }
    if (!target.name) return;
    const next = { ...filters };
    const value = target.value.trim();
    if (value) next[target.name] = value;
    else delete next[target.name];
    apply(next);
  });
  form.addEventListener('submit', (event) => event.preventDefault());

  store.on(EVENTS.results, ({ append }) => { if (!append) render(); });
  store.on('change:filters', render);
}
