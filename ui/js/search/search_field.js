// The search field: typing loads after a pause, Enter at once; matching vocabulary terms are
// offered while typing, recent searches when the empty field gets focus. The field owns the
// text being typed (its draft); the filters change only when the draft is applied.

import { VaultSearch } from '../model/vault_search.js';
import { fieldLabel } from '../model/fields.js';
import { isCancellation } from '../core/api.js';
import { EVENTS } from '../core/events.js';
import { el } from '../core/dom.js';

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
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../shell/personal.js').PersonalService} deps.personal
 * @param {import('../core/events.js').Commands} deps.commands
 */
export function mountSearchField({ form, input, assist }, { store, vault, personal, commands }) {
  const doc = form.ownerDocument;
  /** @type {ReturnType<typeof setTimeout> | undefined} */ let typingTimer;
  /** Whether the field was typed in since its text was last applied. */
  let typed = false;
  /** @type {ReturnType<typeof setTimeout> | undefined} */ let assistTimer;
  /** @type {ReturnType<typeof setTimeout> | undefined} */ let recentTimer;
  /** @type {AbortController | null} */ let assistRequest = null;

  input.value = String(store.state.filters.q || '');
  // The field and its suggestions are a combobox with a list box: the arrows move through the
  // suggestions while the typing stays in the field, Enter takes the one marked.
  input.setAttribute('role', 'combobox');
  input.setAttribute('aria-autocomplete', 'list');
  input.setAttribute('aria-expanded', 'false');
  /** The suggestion the arrows marked, or -1. */
  let marked = -1;
  const options = () => /** @type {HTMLElement[]} */ ([...assist.querySelectorAll('[role="option"]')]);
  /** @param {number} at */
  function mark(at) {
    const all = options();
    marked = all.length ? (at + all.length) % all.length : -1;
    all.forEach((option, i) => option.setAttribute('aria-selected', String(i === marked)));
    if (marked >= 0) {
      input.setAttribute('aria-activedescendant', all[marked].id);
      all[marked].scrollIntoView({ block: 'nearest' });
    } else input.removeAttribute('aria-activedescendant');
  }

  /**
   * Remembers a search once: a text that is already the most recent one is not saved again
   * (Enter saves at once, and the drawn results would save the same search a moment later).
   * @param {string} text
   */
  function saveRecent(text) {
    const { recents } = store.state.personal;
    if (!text || recents[0] === text) return;
    personal.save({ recents: withRecent(recents, text) });
  }

  /** The filters with the draft applied: the text, and relevance order while there is text. */
  function withDraft() {
    const text = input.value.trim();
    const next = { ...store.state.filters };
    if (text) {
      next.q = text;
      next.sort = 'relevance';
    } else delete next.q;
    return next;
  }

  /** Applies the draft: the filters take the typed text and the results load. */
  function applyDraft() {
    clearTimeout(typingTimer);
    const next = withDraft();
    // Typed text is a text search: it ends a search by visual meaning.
    if (typed) delete next.meaning;
    typed = false;
    commands.applyFilters(next);
  }

  function hideAssist() {
    clearTimeout(assistTimer);
    assistRequest?.abort();
    assist.hidden = true;
    assist.replaceChildren();
    input.setAttribute('aria-expanded', 'false');
    mark(-1);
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
    heading.id = 'search-assist-title';
    const list = doc.createElement('div');
    list.className = 'assist-list';
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-labelledby', heading.id);
    buttons.forEach((button, i) => {
      button.id = `search-assist-option-${i}`;
      button.setAttribute('role', 'option');
      button.setAttribute('aria-selected', 'false');
      button.tabIndex = -1;
    });
    list.append(...buttons);
    assist.replaceChildren(heading, list);
    if (note) {
      const p = doc.createElement('p');
      p.className = 'assist-note';
      p.textContent = note;
      assist.replaceChildren(p);
    }
    assist.hidden = false;
    input.setAttribute('aria-expanded', String(buttons.length > 0));
    marked = -1;
    input.removeAttribute('aria-activedescendant');
  }

  /** @param {string} text @param {() => void} onChoose */
  function chip(text, onChoose) {
    return el(doc, 'button', {
      type: 'button', className: 'chip', text,
      on: { mousedown: (event) => event.preventDefault(), click: onChoose },
    });
  }

  async function fetchAssist() {
    const text = input.value.trim();
    assistRequest?.abort();
    const request = new AbortController();
    assistRequest = request;
    try {
      const suggestions = await vault.searchAssist(text, request.signal);
      if (assistRequest !== request || input.value.trim() !== text) return;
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
    const next = VaultSearch.fields.includes(field)
      ? (VaultSearch.values(filters[field]).includes(value) ? { ...filters } : VaultSearch.toggle(filters, field, value))
      : { ...filters, [field]: value };
    const text = textWithout(input.value, matched);
    input.value = text;
    if (text) next.q = text;
    else delete next.q;
    hideAssist();
    clearTimeout(typingTimer);
    commands.applyFilters(next);
  }

  function showRecents() {
    const recents = store.state.personal.recents;
    if (input.value.trim() || !recents.length) return;
    showAssist('Your recent searches:', recents.map((text) => chip(text, () => {
      input.value = text;
      hideAssist();
      applyDraft();
    })));
  }

  input.addEventListener('input', () => {
    typed = true;
    const text = input.value.trim();
    clearTimeout(typingTimer);
    const delay = store.state.filters.meaning === 'true' ? MEANING_DELAY_MS : TYPING_DELAY_MS;
    typingTimer = setTimeout(applyDraft, delay);
    clearTimeout(assistTimer);
    if (text.length >= ASSIST_MIN_CHARS) assistTimer = setTimeout(fetchAssist, ASSIST_DELAY_MS);
    else if (!text) {
      hideAssist();
      showRecents();
    } else hideAssist();
  });

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    hideAssist();
    applyDraft();
    saveRecent(input.value.trim());
  });

  input.addEventListener('focus', showRecents);
  input.addEventListener('blur', () => setTimeout(() => {
    if (!form.contains(doc.activeElement)) hideAssist();
  }, 0));
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !assist.hidden) {
      // The first Escape closes the panel and keeps the text (a search field would clear it).
      event.preventDefault();
      event.stopPropagation();
      hideAssist();
      return;
    }
    const count = assist.hidden ? 0 : options().length;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      if (!count) return;
      event.preventDefault();
      mark(event.key === 'ArrowDown' ? marked + 1 : marked < 0 ? count - 1 : marked - 1);
    } else if (event.key === 'Enter' && marked >= 0 && count) {
      event.preventDefault();
      options()[marked].click();
    }
  });

  // Filters set elsewhere (a view, a chip, back and forward) replace the draft.
  store.on('change:filters', () => {
    clearTimeout(typingTimer);
    const q = String(store.state.filters.q || '');
    if (q !== input.value.trim()) input.value = q;
  });

  // A text search is remembered once its results have been on screen for a moment.
  store.on(EVENTS.results, ({ append }) => {
    if (append) return;
    clearTimeout(recentTimer);
    const q = String(store.state.filters.q || '');
    if (q) recentTimer = setTimeout(() => saveRecent(q), RECENT_DELAY_MS);
  });

  return {
    /** The text being typed, which may not be applied yet. */
    draft: () => input.value.trim(),
  };
}
