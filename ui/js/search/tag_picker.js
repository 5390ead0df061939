// The tag picker of the Refine column: vocabulary terms, suggestions of the loaded artwork,
// visual themes and file types, each a filter one click away, with the count each would find in
// the current search; how many tags are active, and clearing them; and the tag match choice.

import { isCancellation } from '../core/api.js';
import { el, rerender } from '../core/dom.js';
import { EVENTS } from '../core/events.js';
import { COMMON_FORMATS, ENUMS, TAG_SECTIONS, displayValue, fieldLabel } from '../model/fields.js';
import { VaultSearch } from '../model/vault_search.js';

export const COUNT_DELAY_MS = 50;
export const CLEAR_STEP_MS = 80;

/** The picker's groups, in order, with their labels. */
export const PICKER_GROUPS = Object.freeze([
  ['species', 'Species'], ['characters', 'Characters'], ['artists', 'Artists'],
  ['styles', 'Style'], ['techniques', 'Medium'], ['kind', 'Work type'],
]);
export const VISUAL_THEMES = Object.freeze(['Forest', 'Mountains', 'Character portrait', 'Creature design', 'Storyboard', 'Graphic design']);
export const SUGGESTION_FIELDS = Object.freeze(['species', 'characters', 'styles', 'techniques', 'environments', 'objectives']);
export const NO_TAGS = 'No matching tags. Try another word.';
const LIMIT = { species: 8, other: 4, query: 12, suggested: 8 };

/** Every tag facet's label, for the groups of other fields that show their selected values. */
const FACET_LABELS = new Map(TAG_SECTIONS.flatMap(([, facets]) => facets.map(([label, field]) => [field, label])));

/** The fields whose values count as active tags and "Clear all" clears: every tag facet and the work type. */
export const TAG_FIELDS = Object.freeze([...new Set([...FACET_LABELS.keys(), ...PICKER_GROUPS.map(([field]) => field)])]);

/**
 * Orders a facet's values: selected first, then those with a count above zero, then the rest;
 * alphabetically without regard to case within each group.
 * @param {string[]} values
 * @param {string[]} selected
 * @param {Map<string, number>} counts
 */
export function orderTagValues(values, selected, counts) {
  const rank = (/** @type {string} */ v) => (selected.includes(v) ? 0 : (counts.get(v) || 0) > 0 ? 1 : 2);
  return [...values].sort((a, b) => rank(a) - rank(b) || a.localeCompare(b, undefined, { sensitivity: 'base' }));
}

/** How many tag values the filters hold. @param {Record<string, any>} filters */
export function activeTags(filters) {
  return TAG_FIELDS.reduce((n, field) => n + VaultSearch.values(filters[field]).length, 0);
}

/**
 * @typedef {object} PickerInput
 * @property {{field: string, name: string, aliases: string[]}[]} terms the vocabulary
 * @property {string[]} kinds the work types
 * @property {Map<string, Map<string, number>>} counts facet counts by field and value
 * @property {Record<string, any>} filters
 * @property {string} query
 * @property {{suggestions: {field: string, value: string}[]}[]} assets the loaded assets
 * @property {string[]} [formats] the file formats the server has seen
 * @property {Map<string, number>} [formatCounts] the current search's count per file format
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
 * (8 species, 4 of the others), after the group's selected values that are not among them, and
 * any other tag field with selected values shows those. With a query, up to 12 terms per group
 * whose name or alias contains it, and the groups of other fields that have matching terms. Last
 * come the file types: the common formats the server has seen, selected first, then those the
 * current search finds.
 * @param {PickerInput} input
 * @returns {PickerContent}
 */
export function pickerContent({ terms, kinds, counts, filters, query, assets, formats = [], formatCounts = new Map() }) {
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
  } else {
    for (const [field, label] of FACET_LABELS) {
      const selected = VaultSearch.values(filters[field]);
      if (!shown.has(field) && field !== 'format' && selected.length) groups.push({ field, label, values: selected });
    }
  }
  const chosenFormats = VaultSearch.values(filters.format);
  const seenFormats = new Set([...formats, ...formatCounts.keys()].map((f) => f.toUpperCase()));
  const fileTypes = orderTagValues([...new Set([...chosenFormats, ...COMMON_FORMATS.filter((f) => seenFormats.has(f))])], chosenFormats, formatCounts)
    .filter((f) => matches(f, [displayValue(f)]));
  if (fileTypes.length) groups.push({ field: 'format', label: 'File type', values: fileTypes });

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
  /** @type {Map<string, Map<string, number>>} the library's counts, which order the terms */
  let counts = new Map();
  /** @type {Map<string, Map<string, number>>} what each tag would find in the current search */
  let current = new Map();
  /** @type {string[]} */
  let formats = [];
  let query = '';
  let loaded = false;
  /** Whether the terms have arrived: until then an empty picker says nothing. */
  let ready = false;
  let shown = false;
  let clearing = false;
  let failure = '';
  let countFailure = '';
  /** @type {ReturnType<typeof setTimeout> | undefined} */ let countTimer;
  /** @type {AbortController | null} */ let countRequest = null;

  const findText = 'Find a species, artist, style or other tag…';
  const input = el(doc, 'input', {
    className: 'tag-picker-find', type: 'search', focusKey: 'tag-picker-find',
    attrs: { placeholder: findText, 'aria-label': 'Find a tag', autocomplete: 'off' },
  });
  // The placeholder is longer than the column is wide: the box shows it on two lines instead.
  const findBox = el(doc, 'div', { className: 'tag-picker-findbox' }, input,
    el(doc, 'span', { className: 'tag-picker-hint', text: findText, attrs: { 'aria-hidden': 'true' } }));
  input.addEventListener('input', () => {
    query = input.value;
    draw();
  });
  const active = el(doc, 'span', { className: 'tag-picker-active', attrs: { 'aria-live': 'polite' } });
  const clearAll = el(doc, 'button', {
    type: 'button', className: 'button subtle', text: 'Clear all', on: { click: () => clearFields(TAG_FIELDS) },
  });
  const list = el(doc, 'div', { className: 'tag-picker-groups' });
  picker.replaceChildren(el(doc, 'div', { className: 'tag-picker-head' }, active, clearAll), findBox, list);

  async function load() {
    if (loaded) return;
    loaded = true;
    try {
      const [vocabulary, facetCounts] = await Promise.all([vault.taxonomy(), vault.facetCountsAll()]);
      terms = vocabulary;
      counts = facetCounts;
      ready = true;
      failure = '';
    } catch (err) {
      // Showing the picker again asks again.
      loaded = false;
      failure = `Tags could not load: ${/** @type {Error} */ (err).message}`;
    }
    draw();
  }

  /** Shows or hides the picker with its column: shown, it loads its terms and counts. @param {boolean} open */
  function setShown(open) {
    shown = open;
    if (!open) return;
    load();
    refreshCounts();
  }

  function scheduleCounts() {
    clearTimeout(countTimer);
    if (shown) countTimer = setTimeout(refreshCounts, COUNT_DELAY_MS);
  }

  async function refreshCounts() {
    countRequest?.abort();
    const request = new AbortController();
    countRequest = request;
    try {
      const answer = await vault.catalogCounts(store.state.filters, request.signal);
      if (countRequest !== request) return;
      current = answer.facets;
      formats = answer.formats.map((f) => f.toUpperCase());
      countFailure = '';
    } catch (err) {
      if (isCancellation(err) || countRequest !== request) return;
      current = new Map();
      countFailure = `Tag counts could not load: ${/** @type {Error} */ (err).message}`;
    }
    draw();
  }

  /**
   * Removes the values one at a time, a step apart, each step loading like a click.
   * @param {readonly string[]} fields
   */
  async function clearFields(fields) {
    if (clearing) return;
    clearing = true;
    try {
      for (const field of fields) {
        for (const value of VaultSearch.values(store.state.filters[field])) {
          apply(VaultSearch.toggle(store.state.filters, field, value));
          await new Promise((resolve) => setTimeout(resolve, CLEAR_STEP_MS));
        }
      }
    } finally {
      clearing = false;
    }
  }

  const tagMatch = () => (store.state.filters.tagMatch === 'any' ? 'any' : 'all');

  function draw() {
    const { filters, assets } = store.state;
    const content = pickerContent({
      terms, kinds: [...ENUMS.kind], counts, filters, query, assets, formats, formatCounts: current.get('format'),
    });
    const n = activeTags(filters);
    active.textContent = `${n} active`;
    clearAll.disabled = n === 0;
    /** @param {string} field @param {string} value @param {string} text */
    const chip = (field, value, text) => {
      const on = VaultSearch.values(filters[field]).includes(value);
      const found = current.get(field)?.get(value);
      // A file type is a plain filter; a tag also searches suggested tags and ends a visual-meaning search.
      const next = () => (field === 'format' ? VaultSearch.toggle(store.state.filters, field, value)
        : withTag(store.state.filters, field, value, tagMatch()));
      return el(doc, 'button', {
        type: 'button', className: `tag-chip${on ? ' on' : ''}`, attrs: { 'aria-pressed': String(on) },
        data: { value }, focusKey: `chip\u0000${field}\u0000${value}`, on: { click: () => apply(next()) },
      }, el(doc, 'span', { text }), found === undefined ? null : el(doc, 'span', { className: 'chip-count', text: String(found) }));
    };
    /** @param {string} field @param {string} label */
    const heading = (field, label) => {
      const selected = VaultSearch.values(filters[field]).length > 0;
      return el(doc, 'div', { className: 'tag-picker-group-head' }, el(doc, 'h3', { text: label }),
        selected ? el(doc, 'button', {
          type: 'button', className: 'link-button', text: 'Clear', focusKey: `clear\u0000${field}`,
          attrs: { 'aria-label': `Clear ${label.toLowerCase()}` }, on: { click: () => clearFields([field]) },
        }) : null);
    };
    const nodes = content.groups.map((g) => el(doc, 'section', { className: 'tag-picker-group', data: { field: g.field } },
      heading(g.field, g.label),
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
    if (content.empty && ready) nodes.push(el(doc, 'p', { className: 'tag-picker-empty', text: NO_TAGS }));
    const failures = [failure, countFailure].filter(Boolean);
    nodes.unshift(...failures.map((text) => el(doc, 'p', { className: 'tag-picker-error', text, attrs: { role: 'alert' } })));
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
    scheduleCounts();
  });
  store.on('change:assets', draw);
  // Links and history change the search without a change of ours: follow the address too.
  store.on(EVENTS.addressChange, scheduleCounts);
  showMatch();
  draw();
  return { setShown, draw };
}
