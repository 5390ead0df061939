// The search field: typing loads after a pause, Enter at once; matching vocabulary terms are
// offered while typing, recent searches when the empty field gets focus.

import { VaultSearch } from './vault_search.js';
import { fieldLabel } from './fields.js';
import { isCancellation } from '../core/api.js';

export const TYPING_DELAY_MS = 650;
export const MEANING_DELAY_MS = 800;
export const ASSIST_DELAY_MS = 200;
export const ASSIST_MIN_CHARS = 3;
export const RECENT_DELAY_MS = 1500;
export const RECENT_MAX = 20;

/**
 * The recent searches after one more.
 * @param {string[]} recents
 * @param {string} text
 */
export function withRecent(recents, text) {
  return [text, ...recents.filter((r) => r !== text)].slice(0, RECENT_MAX);
}

/**
 * Suggestions of "/api/search/assist", whatever list member holds them.
 * @param {any} answer
 * @returns {{field: string, value: string, score: number, matched: string}[]}
 */
export function readAssist(answer) {
  const list = Array.isArray(answer) ? answer : answer?.suggestions || answer?.terms || answer?.matches || [];
  return list.filter((/** @type {any} */ s) => s && s.field && s.value !== undefined).map((/** @type {any} */ s) => ({
    field: String(s.field),
    value: String(s.value),
    score: s.score === undefined ? 1 : Number(s.score),
    matched: String(s.matched ?? s.match ?? s.term ?? s.value),
  }));
}

/**
 * The search text after choosing a suggestion: the matched words and "by" taken out.
 * @param {string} text
 * @param {string} matched
 */
export function textWithout(text, matched) {
  const drop = new Set(['by', ...matched.toLowerCase().split(/\s+/).filter(Boolean)]);
  return text.split(/\s+/).filter((word) => word && !drop.has(word.toLowerCase())).join(' ');
}

/**
 * @param {object} parts
 * @param {HTMLFormElement} parts.form the search bar
 * @param {HTMLInputElement} parts.input
 * @param {HTMLElement} parts.assist the suggestion panel
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/api.js').Api} deps.api
 * @param {import('../core/personal.js').PersonalService} deps.personal
 * @param {() => void} deps.load loads the results for the current filters
 */
export function mountSearchField({ form, input, assist, }, { store, api, personal, load }) {
  const doc = form.ownerDocument;
  /** @type {ReturnType<typeof setTimeout> | undefined} */ let typingTimer;
  /** @type {ReturnType<typeof setTimeout> | undefined} */ let assistTimer;
  /** @type {ReturnType<typeof setTimeout> | undefined} */ let recentTimer;
  /** @type {AbortController | null} */ let assistRequest = null;

  input.value = String(store.state.filters.q || '');

  /** @param {string} text */
  function saveRecent(text) {
    if (!text) return;
    personal.save({ recents: withRecent(store.state.personal.recents, text) });
  }

  function hideAssist() {
    clearTimeout(assistTimer);
    assistRequest?.abort();
    assist.hidden = true;
    assist.replaceChildren();
  }

  /**
   * @param {string} title
   * @param {HTMLElement[]} buttons
   * @param {string} [note]
   */
  function showAssist(title, buttons, note) {
    const heading = doc.createElement('p');
    heading.className = 'assist-title';
    heading.textContent = title;
    const list = doc.createElement('div');
    list.className = 'assist-list';
    list.append(...buttons);
    assist.replaceChildren(heading, list);
    if (note) {
      const p = doc.createElement('p');
      p.className = 'assist-note';
      p.textContent = note;
      assist.replaceChildren(p);
    }
    assist.hidden = false;
  }

  /** @param {string} text @param {() => void} onChoose */
  function chip(text, onChoose) {
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'chip';
    button.textContent = text;
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', onChoose);
    return button;
  }

  async function fetchAssist() {
    const text = input.value.trim();
    assistRequest?.abort();
    const request = new AbortController();
    assistRequest = request;
    try {
      const answer = await api(`/api/search/assist?q=${encodeURIComponent(text)}`, undefined, { signal: request.signal });
      if (assistRequest !== request || input.value.trim() !== text) return;
      const suggestions = readAssist(answer);
      if (!suggestions.length) {
        hideAssist();
        return;
      }
      showAssist('Use a matching term:', suggestions.map((s) => chip(
        `${fieldLabel(s.field)}: ${s.value}${s.score < 1 ? ' · suggested' : ''}`, () => choose(s))));
    } catch (err) {
      if (isCancellation(err) || assistRequest !== request) return;
      showAssist('', [], 'Search suggestions unavailable. Text search still works.');
    }
  }

  /** @param {{field: string, value: string, matched: string}} suggestion */
  function choose({ field, value, matched }) {
    const { filters } = store.state;
    let next = VaultSearch.fields.includes(field)
      ? (VaultSearch.values(filters[field]).includes(value) ? { ...filters } : VaultSearch.toggle(filters, field, value))
      : { ...filters, [field]: value };
    const text = textWithout(input.value, matched);
    input.value = text;
    if (text) next.q = text;
    else delete next.q;
    hideAssist();
    clearTimeout(typingTimer);
    store.set({ filters: next });
    load();
  }

  function showRecents() {
    const recents = store.state.personal.recents;
    if (input.value.trim() || !recents.length) return;
    showAssist('Your recent searches:', recents.map((text) => chip(text, () => {
      input.value = text;
      hideAssist();
      store.set({ filters: { ...store.state.filters, q: text, sort: 'relevance' } });
      load();
    })));
  }

  input.addEventListener('input', () => {
    const text = input.value.trim();
    const next = { ...store.state.filters };
    if (text) {
      next.q = text;
      next.sort = 'relevance';
    } else delete next.q;
    store.set({ filters: next });
    clearTimeout(typingTimer);
    typingTimer = setTimeout(load, next.meaning === 'true' ? MEANING_DELAY_MS : TYPING_DELAY_MS);
    clearTimeout(assistTimer);
    if (text.length >= ASSIST_MIN_CHARS) assistTimer = setTimeout(fetchAssist, ASSIST_DELAY_MS);
    else if (!text) {
      hideAssist();
      showRecents();
    } else hideAssist();
  });

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    clearTimeout(typingTimer);
    hideAssist();
    load();
    saveRecent(input.value.trim());
  });

  input.addEventListener('focus', showRecents);
  input.addEventListener('blur', () => setTimeout(() => {
    if (!form.contains(doc.activeElement)) hideAssist();
  }, 0));
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !assist.hidden) {
      event.stopPropagation();
      hideAssist();
    }
  });

  store.on('change:filters', () => {
    const q = String(store.state.filters.q || '');
    if (q !== input.value.trim()) input.value = q;
  });

  // A text search is remembered once its results have been on screen for a moment.
  store.on('results', ({ append }) => {
    if (append) return;
    clearTimeout(recentTimer);
    const q = String(store.state.filters.q || '');
    if (q) recentTimer = setTimeout(() => saveRecent(q), RECENT_DELAY_MS);
  });
}
