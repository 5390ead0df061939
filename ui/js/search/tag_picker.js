// The tag picker of the Refine column: vocabulary terms, suggestions of the loaded artwork and
// visual themes, each a filter one click away; and the tag match choice.

import { el, rerender } from '../core/dom.js';
import { ENUMS, displayValue, fieldLabel } from '../model/fields.js';
import { VaultSearch } from '../model/vault_search.js';

/** The picker's groups, in order, with their labels. */
export const PICKER_GROUPS = Object.freeze([
  ['species', 'Species'], ['characters', 'Characters'], ['artists', 'Artists'],
  ['styles', 'Style'], ['techniques', 'Medium'], ['kind', 'Work type'],
]);
export const VISUAL_THEMES = Object.freeze(['Forest', 'Mountains', 'Character portrait', 'Creature design', 'Storyboard', 'Graphic design']);
export const SUGGESTION_FIELDS = Object.freeze(['species', 'characters', 'styles', 'techniques', 'environments', 'objectives']);
export const NO_TAGS = 'No matching tags. Try another word.';
const LIMIT = { species: 8, other: 4, query: 12, suggested: 8 };

/**
 * @typedef {object} PickerInput
 * @property {{field: string, name: string, aliases: string[]}[]} terms the vocabulary
 * @property {string[]} kinds the work types
 * @property {Map<string, Map<string, number>>} counts facet counts by field and value
 * @property {Record<string, any>} filters
 * @property {string} query
 * @property {{suggestions: {field: string, value: string}[]}[]} assets the loaded assets
 */

/**
 * @typedef {object} PickerContent
 * @property {{field: string, label: string, values: string[]}[]} groups
 * @property {{field: string, value: string}[]} suggested
 * @property {string[]} themes
 * @property {boolean} empty nothing to show
 */

/**
 * What the picker shows. Without a query each group lists its terms by facet count, highest first
 * (8 species, 4 of the others), after the group's selected values that are not among them. With
 * a query, up to 12 terms per group whose name or alias contains it, and the groups of other
 * fields that have matching terms.
 * @param {PickerInput} input
 * @returns {PickerContent}
 */
export function pickerContent({ terms, kinds, counts, filters, query, assets }) {
  const q = query.trim().toLowerCase();
  const matches = (/** @type {string} */ name, /** @type {string[]} */ aliases = []) =>
    !q || [name, ...aliases].some((n) => n.toLowerCase().includes(q));
  /** @type {Map<string, {name: string, aliases: string[]}[]>} */
  const byField = new Map();
  for (const t of terms) {
    if (!byField.has(t.field)) byField.set(t.field, []);
    /** @type {{name: string, aliases: string[]}[]} */ (byField.get(t.field)).push(t);
  }
  byField.set('kind', kinds.map((name) => ({ name, aliases: /** @type {string[]} */ ([]) })));
  const count = (/** @type {string} */ field, /** @type {string} */ value) => counts.get(field)?.get(value) || 0;
  /** @param {string} field @param {{name: string}[]} list */
  const byCount = (field, list) => [...list].sort((a, b) => count(field, b.name) - count(field, a.name)
    || a.name.localeCompare(b.name, undefined, { sensitivity: 'base' }));

  const groups = [];
  const shown = new Set(PICKER_GROUPS.map(([field]) => field));
  for (const [field, label] of PICKER_GROUPS) {
    const list = byField.get(field) || [];
    if (q) {
      const values = byCount(field, list.filter((t) => matches(t.name, t.aliases))).slice(0, LIMIT.query).map((t) => t.name);
      if (values.length) groups.push({ field, label, values });
      continue;
    }
    const top = byCount(field, list).slice(0, field === 'species' ? LIMIT.species : LIMIT.other).map((t) => t.name);
    const selected = VaultSearch.values(filters[field]).filter((v) => !top.includes(v));
    const values = [...selected, ...top];
    if (values.length) groups.push({ field, label, values });
  }
  if (q) {
    for (const [field, list] of byField) {
      if (shown.has(field)) continue;
      const values = byCount(field, list.filter((t) => matches(t.name, t.aliases))).slice(0, LIMIT.query).map((t) => t.name);
      if (values.length) groups.push({ field, label: fieldLabel(field), values });
    }
  }

  /** @type {{field: string, value: string}[]} */
  const suggested = [];
  const seen = new Set();
  for (const asset of assets) {
    for (const s of asset.suggestions || []) {
      const key = `${s.field}\u001f${String(s.value).toLowerCase()}`;
      if (!SUGGESTION_FIELDS.includes(s.field) || seen.has(key) || !matches(String(s.value))) continue;
      seen.add(key);
      if (suggested.length < LIMIT.suggested) suggested.push({ field: s.field, value: String(s.value) });
    }
  }
  const themes = VISUAL_THEMES.filter((t) => matches(t));
  return { groups, suggested, themes, empty: !groups.length && !suggested.length && !themes.length };
}

/**
 * The filters after a tag was clicked: the value toggled in its field, the tag match taken from
 * the choice, suggested tags searched too, and any visual-meaning search ended.
 * @param {Record<string, any>} filters
 * @param {string} field
 * @param {string} value
 * @param {string} tagMatch
 */
export function withTag(filters, field, value, tagMatch) {
  const next = VaultSearch.toggle(filters, field, value);
  next.tagMatch = tagMatch;
  next.ai = 'true';
  if (next.meaning === 'true') delete next.q;
  delete next.meaning;
  return next;
}

/**
 * The filters after a visual theme was clicked: a visual-meaning search for the theme, or, when
 * that search is already on, none.
 * @param {Record<string, any>} filters
 * @param {string} theme
 */
export function withTheme(filters, theme) {
  const next = { ...filters };
  if (filters.meaning === 'true' && filters.q === theme) {
    delete next.q;
    delete next.meaning;
  } else {
    next.q = theme;
    next.meaning = 'true';
  }
  return next;
}

/**
 * @param {object} parts
 * @param {HTMLElement} parts.picker where the picker draws
 * @param {HTMLElement} parts.match the tag match choice
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {(filters: Record<string, any>) => void} deps.apply sets filters and loads
 */
export function mountTagPicker({ picker, match }, { store, vault, apply }) {
  const doc = picker.ownerDocument;
  /** @type {{field: string, name: string, aliases: string[]}[]} */
  let terms = [];
  /** @type {Map<string, Map<string, number>>} */
  let counts = new Map();
  let query = '';
  let loaded = false;
  let failure = '';

  const input = el(doc, 'input', {
    className: 'tag-picker-find', type: 'search', focusKey: 'tag-picker-find',
    attrs: { placeholder: 'Find a species, artist, style or other tag…', 'aria-label': 'Find a tag', autocomplete: 'off' },
  });
  input.addEventListener('input', () => {
    query = input.value;
    draw();
  });
  const list = el(doc, 'div', { className: 'tag-picker-groups' });
  picker.replaceChildren(input, list);

  async function load() {
    if (loaded) return;
    loaded = true;
    try {
      const [vocabulary, facetCounts] = await Promise.all([vault.taxonomy(), vault.facetCountsAll()]);
      terms = vocabulary;
      counts = facetCounts;
      failure = '';
    } catch (err) {
      // Said in the picker: the filter strip beside it reports the same vocabulary on the message line.
      loaded = false;
      failure = `Tags could not load: ${/** @type {Error} */ (err).message}`;
    }
    draw();
  }

  const tagMatch = () => (store.state.filters.tagMatch === 'any' ? 'any' : 'all');

  function draw() {
    const { filters, assets } = store.state;
    const content = pickerContent({ terms, kinds: [...ENUMS.kind], counts, filters, query, assets });
    /** @param {string} field @param {string} value @param {string} text */
    const chip = (field, value, text) => {
      const on = VaultSearch.values(filters[field]).includes(value);
      return el(doc, 'button', {
        type: 'button', className: `tag-chip${on ? ' on' : ''}`, text, attrs: { 'aria-pressed': String(on) },
        on: { click: () => apply(withTag(store.state.filters, field, value, tagMatch())) },
      });
    };
    const nodes = content.groups.map((g) => el(doc, 'section', { className: 'tag-picker-group', data: { field: g.field } },
      el(doc, 'h3', { text: g.label }),
      el(doc, 'div', { className: 'tag-chips' }, ...g.values.map((v) => chip(g.field, v, displayValue(v))))));
    if (content.suggested.length) {
      nodes.push(el(doc, 'section', { className: 'tag-picker-group', data: { field: 'suggested' } },
        el(doc, 'h3', { text: 'Suggested' }),
        el(doc, 'div', { className: 'tag-chips' }, ...content.suggested.map((s) => chip(s.field, s.value, displayValue(s.value))))));
    }
    if (content.themes.length) {
      nodes.push(el(doc, 'section', { className: 'tag-picker-group', data: { field: 'themes' } },
        el(doc, 'h3', { text: 'Visual similarity · one theme' }),
        el(doc, 'div', { className: 'tag-chips' }, ...content.themes.map((theme) => {
          const on = filters.meaning === 'true' && filters.q === theme;
          return el(doc, 'button', {
            type: 'button', className: `tag-chip theme${on ? ' on' : ''}`, text: theme, attrs: { 'aria-pressed': String(on) },
            on: { click: () => apply(withTheme(store.state.filters, theme)) },
          });
        }))));
    }
    if (failure) nodes.unshift(el(doc, 'p', { className: 'tag-picker-error', text: failure, attrs: { role: 'alert' } }));
    else if (content.empty) nodes.push(el(doc, 'p', { className: 'tag-picker-empty', text: NO_TAGS }));
    rerender(list, nodes);
  }

  // The tag match choice.
  const choices = /** @type {HTMLInputElement[]} */ ([...match.querySelectorAll('input[name="tag-match"]')]);
  for (const choice of choices) {
    choice.addEventListener('change', () => {
      if (choice.checked) apply({ ...store.state.filters, tagMatch: choice.value });
    });
  }
  function showMatch() {
    for (const choice of choices) choice.checked = choice.value === tagMatch();
  }

  store.on('change:filters', () => {
    showMatch();
    draw();
  });
  store.on('change:assets', draw);
  showMatch();
  return { load, draw };
}
