// The tag filter strip: every tag facet in sections, with counts for the current search,
// quick finding, and clearing one value at a time.

import { COMMON_FORMATS, TAG_SECTIONS, displayValue } from '../model/fields.js';
import { VaultSearch } from '../model/vault_search.js';
import { isCancellation } from '../core/api.js';
import { EVENTS } from '../core/events.js';
import { rerender } from '../core/dom.js';

export const COUNT_DELAY_MS = 50;
export const CLEAR_STEP_MS = 80;
export const OWN_SEARCH_OVER = 6;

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

/**
 * @param {HTMLElement} root the strip
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/personal.js').PersonalService} deps.personal
 * @param {HTMLButtonElement} deps.toggle the search bar's button that opens the strip
 * @param {(filters: Record<string, any>) => void} deps.apply sets filters and loads
 */
export function mountTagStrip(root, { store, vault, toast, personal, toggle, apply }) {
  const doc = root.ownerDocument;
  /** @type {Map<string, Set<string>>} vocabulary names by field */
  const vocabulary = new Map();
  let vocabularyLoaded = false;
  /** @type {Map<string, Map<string, number>>} */
  let counts = new Map();
  /** @type {Map<string, string>} */
  const facetQueries = new Map();
  let findText = '';
  /** @type {ReturnType<typeof setTimeout> | undefined} */ let countTimer;
  /** @type {AbortController | null} */ let countRequest = null;
  let clearing = false;

  const isOpen = () => !root.hidden;

  /** @param {boolean} open @param {boolean} remember */
  function setOpen(open, remember) {
    root.hidden = !open;
    toggle.setAttribute('aria-expanded', String(open));
    if (remember) personal.save({ layout: { filterStripOpen: open } });
    if (open) {
      loadVocabulary();
      refreshCounts();
      render();
    }
  }

  async function loadVocabulary() {
    if (vocabularyLoaded) return;
    vocabularyLoaded = true;
    try {
      for (const term of await vault.taxonomy()) {
        let names = vocabulary.get(term.field);
        if (!names) vocabulary.set(term.field, (names = new Set()));
        names.add(term.name);
      }
      render();
    } catch (err) {
      // Opening the strip again asks again.
      vocabularyLoaded = false;
      toast(`Tags could not load: ${/** @type {Error} */ (err).message}`, true);
    }
  }

  function scheduleCounts() {
    clearTimeout(countTimer);
    if (isOpen()) countTimer = setTimeout(refreshCounts, COUNT_DELAY_MS);
  }

  async function refreshCounts() {
    countRequest?.abort();
    const request = new AbortController();
    countRequest = request;
    try {
      const answer = await vault.catalogCounts(store.state.filters, request.signal);
      if (countRequest !== request) return;
      counts = answer.facets;
      formats = answer.formats.map((f) => f.toUpperCase());
      render();
    } catch (err) {
      if (isCancellation(err) || countRequest !== request) return;
      counts = new Map();
      render();
      toast(`Tag counts could not load: ${/** @type {Error} */ (err).message}`, true);
    }
  }
  /** @type {string[]} */
  let formats = [];

  /** @param {string} field */
  function valuesOf(field) {
    const selected = VaultSearch.values(store.state.filters[field]);
    const known = counts.get(field) || new Map();
    /** @type {Set<string>} */
    let values;
    if (field === 'format') {
      const seen = new Set([...formats, ...known.keys()].map((f) => f.toUpperCase()));
      values = new Set(COMMON_FORMATS.filter((f) => seen.has(f)));
    } else {
      values = new Set([...(vocabulary.get(field) || []), ...known.keys()]);
    }
    for (const v of selected) values.add(v);
    return { selected, known, values: orderTagValues([...values], selected, known) };
  }

  function activeCount() {
    let n = 0;
    for (const [, facets] of TAG_SECTIONS) {
      for (const [, field] of facets) n += VaultSearch.values(store.state.filters[field]).length;
    }
    return n;
  }

  /**
   * Removes the values one at a time, a step apart, each step loading like a click.
   * @param {string[]} fields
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

  function render() {
    if (!isOpen()) return;
    const header = doc.createElement('div');
    header.className = 'strip-header';
    const title = doc.createElement('h2');
    title.id = 'tag-strip-title';
    title.textContent = 'Filter by tags';
    const active = doc.createElement('span');
    active.className = 'strip-active';
    active.textContent = `${activeCount()} active`;
    const clearAll = button('Clear all', 'button subtle', () => clearFields(TAG_SECTIONS.flatMap(([, f]) => f.map(([, k]) => k))));
    clearAll.dataset.focusKey = 'clear-all';
    header.append(title, active, clearAll);

    const find = doc.createElement('input');
    find.type = 'search';
    find.className = 'strip-find';
    find.placeholder = 'Find a tag across every section…';
    find.setAttribute('aria-label', 'Find a tag across every section…');
    find.value = findText;
    find.dataset.focusKey = 'find';
    find.addEventListener('input', () => {
      findText = find.value;
      filterChips();
    });

    /** @type {HTMLElement[]} */
    const nodes = [header, find];
    for (const [sectionTitle, facets] of TAG_SECTIONS) {
      const section = doc.createElement('section');
      section.className = 'strip-section';
      const h = doc.createElement('h3');
      h.textContent = sectionTitle;
      section.append(h);
      for (const [label, field] of facets) {
        const { selected, known, values } = valuesOf(field);
        if (!values.length) continue;
        const facet = doc.createElement('div');
        facet.className = 'strip-facet';
        facet.dataset.field = field;
        const head = doc.createElement('div');
        head.className = 'strip-facet-head';
        const name = doc.createElement('span');
        name.textContent = label;
        head.append(name);
        if (selected.length) {
          const clear = button('Clear', 'link-button', () => clearFields([field]));
          clear.setAttribute('aria-label', `Clear ${label}`);
          clear.dataset.focusKey = `clear\u0000${field}`;
          head.append(clear);
        }
        facet.append(head);
        if (values.length > OWN_SEARCH_OVER) {
          const own = doc.createElement('input');
          own.type = 'search';
          own.placeholder = `Find ${label.toLowerCase()}…`;
          own.setAttribute('aria-label', `Find ${label}`);
          own.value = facetQueries.get(field) || '';
          own.dataset.focusKey = `find\u0000${field}`;
          own.addEventListener('input', () => {
            facetQueries.set(field, own.value);
            filterChips();
          });
          facet.append(own);
        }
        const chips = doc.createElement('div');
        chips.className = 'strip-chips';
        for (const value of values) {
          const on = selected.includes(value);
          const chip = button('', 'chip', () => apply(VaultSearch.toggle(store.state.filters, field, value)));
          chip.setAttribute('aria-pressed', String(on));
          chip.dataset.value = value;
          chip.dataset.focusKey = `chip\u0000${field}\u0000${value}`;
          const text = doc.createElement('span');
          text.textContent = displayValue(value);
          chip.append(text);
          const count = known.get(value);
          if (count !== undefined) {
            const n = doc.createElement('span');
            n.className = 'chip-count';
            n.textContent = String(count);
            chip.append(n);
          }
          chips.append(chip);
        }
        facet.append(chips);
        section.append(facet);
      }
      if (section.childElementCount > 1) nodes.push(section);
    }
    rerender(root, nodes);
    filterChips();
  }

  function filterChips() {
    const global = findText.trim().toLowerCase();
    for (const facet of /** @type {NodeListOf<HTMLElement>} */ (root.querySelectorAll('.strip-facet'))) {
      const own = (facetQueries.get(facet.dataset.field || '') || '').trim().toLowerCase();
      let shown = 0;
      for (const chip of /** @type {NodeListOf<HTMLElement>} */ (facet.querySelectorAll('.chip'))) {
        const text = `${chip.dataset.value} ${chip.textContent}`.toLowerCase();
        const visible = (!global || text.includes(global)) && (!own || text.includes(own));
        chip.hidden = !visible;
        if (visible) shown++;
      }
      facet.hidden = !!global && shown === 0;
    }
    for (const section of /** @type {NodeListOf<HTMLElement>} */ (root.querySelectorAll('.strip-section'))) {
      section.hidden = ![...section.querySelectorAll('.strip-facet')].some((f) => !(/** @type {HTMLElement} */ (f).hidden));
    }
  }

  /**
   * @param {string} text
   * @param {string} className
   * @param {() => void} onClick
   */
  function button(text, className, onClick) {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = className;
    if (text) b.textContent = text;
    b.addEventListener('click', onClick);
    return b;
  }

  toggle.addEventListener('click', () => setOpen(root.hidden, true));
  store.on('change:filters', () => {
    render();
    scheduleCounts();
  });
  store.on('change:personal', () => {
    const open = !!store.state.personal.layout.filterStripOpen;
    if (open !== isOpen()) setOpen(open, false);
  });
  // Links and history change the search without a change of ours: follow the address too.
  store.on(EVENTS.addressChange, scheduleCounts);
}
