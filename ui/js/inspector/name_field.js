// A comma-separated list of names that the studio vocabulary knows: while a name is typed, the
// field offers the vocabulary's names for it in a list box (the arrows mark one, Enter or a click
// takes it), and it says which names are no studio term. Such names are still saved as typed.

import { el } from '../core/dom.js';
import { rovingTarget } from '../core/roving.js';
import { nameAtCaret, nameSuggestions, namesNotInVocabulary, withChosenName } from '../model/vocabulary.js';

/** @typedef {import('../model/vocabulary.js').Term} Term */

/**
 * What the field says of the names that are no studio term.
 * @param {string[]} names
 */
export function notTermText(names) {
  const quoted = names.map((n) => `“${n}”`).join(', ');
  return names.length === 1
    ? `${quoted} is not a studio term; it is saved as typed.`
    : `${quoted} are not studio terms; they are saved as typed.`;
}

/**
 * Turns a list input into a field that offers vocabulary names; gives the element to show in
 * the input's place and what refreshes it once the vocabulary has loaded.
 * @param {HTMLInputElement} input with its id set
 * @param {() => Term[] | null} terms the field's terms, or null while they are not known
 */
export function nameField(input, terms) {
  const doc = input.ownerDocument;
  const listId = `${input.id}-names`;
  const noteId = `${input.id}-note`;
  const list = el(doc, 'div', { className: 'name-suggestions', attrs: { id: listId, role: 'listbox', 'aria-label': 'Studio terms' }, hidden: true });
  const note = el(doc, 'p', { className: 'name-note', attrs: { id: noteId }, hidden: true });
  input.setAttribute('role', 'combobox');
  input.setAttribute('aria-autocomplete', 'list');
  input.setAttribute('aria-expanded', 'false');
  input.setAttribute('aria-controls', listId);
  input.setAttribute('aria-describedby', noteId);
  input.autocomplete = 'off';
  /** @type {HTMLElement | null} */
  let marked = null;

  const options = () => /** @type {HTMLElement[]} */ ([...list.children]);

  /** @param {HTMLElement | null} option */
  function mark(option) {
    marked = option;
    for (const o of options()) o.setAttribute('aria-selected', String(o === option));
    if (option) {
      input.setAttribute('aria-activedescendant', option.id);
      option.scrollIntoView({ block: 'nearest' });
    } else input.removeAttribute('aria-activedescendant');
  }

  function close() {
    mark(null);
    list.replaceChildren();
    list.hidden = true;
    input.setAttribute('aria-expanded', 'false');
  }

  /** @param {string} name */
  function choose(name) {
    const next = withChosenName(input.value, input.selectionStart ?? input.value.length, name);
    input.value = next.text;
    input.setSelectionRange(next.caret, next.caret);
    close();
    input.dispatchEvent(new Event('input', { bubbles: true }));
    showNote();
  }

  function offer() {
    const known = terms();
    const caret = input.selectionStart ?? input.value.length;
    const { name } = nameAtCaret(input.value, caret);
    const taken = input.value.split(',').map((s) => s.trim());
    const found = known && doc.activeElement === input ? nameSuggestions(known, name, taken) : [];
    if (!found.length) {
      close();
      return;
    }
    list.replaceChildren(...found.map((term, i) => el(doc, 'div', {
      className: 'chip name-suggestion', text: term.name,
      attrs: { id: `${listId}-${i}`, role: 'option', 'aria-selected': 'false' },
      // The field keeps the focus while an option is pressed.
      on: { mousedown: (event) => event.preventDefault(), click: () => choose(term.name) },
    })));
    list.hidden = false;
    input.setAttribute('aria-expanded', 'true');
    mark(null);
  }

  /** Names that are no term; while typing, the name at the caret is not judged yet. */
  function showNote() {
    const known = terms();
    let text = input.value;
    if (doc.activeElement === input) {
      const { start, end } = nameAtCaret(text, input.selectionStart ?? text.length);
      text = `${text.slice(0, start)}${text.slice(end)}`;
    }
    const unknown = known && !input.disabled ? namesNotInVocabulary(known, text) : [];
    note.textContent = unknown.length ? notTermText(unknown) : '';
    note.hidden = !unknown.length;
    input.classList.toggle('not-terms', unknown.length > 0);
  }

  input.addEventListener('input', () => {
    offer();
    showNote();
  });
  input.addEventListener('blur', () => {
    close();
    showNote();
  });
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !list.hidden) {
      // The first Escape closes the list, not the dialog.
      event.preventDefault();
      event.stopPropagation();
      close();
      return;
    }
    if (list.hidden) return;
    const next = rovingTarget(options(), marked, event.key, 'vertical');
    if (next && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
      event.preventDefault();
      mark(next);
    } else if (event.key === 'Enter' && marked) {
      event.preventDefault();
      choose(marked.textContent || '');
    }
  });

  return {
    element: el(doc, 'div', { className: 'name-field' }, input, list, note),
    /** Shows what the vocabulary says of the field's names, once it is known or the field is enabled. */
    refresh: showNote,
  };
}
