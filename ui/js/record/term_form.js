// The vocabulary term form: a canonical name, a definition and aliases for one tag field, with
// the existing terms that already say something close.

import { el } from '../core/dom.js';
import { RECORD_SECTIONS, existingTerms, termFormProblem, termKey, sectionTitle, TERM_LIMITS } from '../model/vocabulary.js';

const NO_MATCH = 'No name or alias match. Check related concepts before creating a new term.';

/**
 * @typedef {import('../model/vocabulary.js').Term} Term
 * @typedef {object} TermFormRequest
 * @property {string} field
 * @property {string} name
 * @property {boolean} selecting whether the saved term is then chosen in the record
 * @property {Term[]} terms the vocabulary as loaded
 * @property {(saved: Term, fresh: Term[]) => void} onSaved a new term was saved
 * @property {(fresh: Term[]) => void} onVocabulary an existing term was changed
 */

/**
 * @param {object} deps
 * @param {import('../core/dialogs.js').Dialogs} deps.dialogs
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {(id?: string) => void} deps.openVocabulary the vocabulary administration, on a term when one is named
 */
export function mountTermForm({ dialogs, vault, openVocabulary }) {
  dialogs.register('term', {
    title: 'Vocabulary term',
    className: 'term-dialog',
    render(shell, /** @type {TermFormRequest} */ request) {
      const doc = shell.root.ownerDocument;
      /** @type {Term | null} the existing term being edited */
      let editing = null;
      const field = el(doc, 'select', { className: 'input', attrs: { id: 'term-field' } },
        ...RECORD_SECTIONS.map(([value, title]) => el(doc, 'option', { attrs: { value }, text: title })));
      const name = el(doc, 'input', { type: 'text', className: 'input', attrs: { id: 'term-name', required: '',
        maxlength: String(TERM_LIMITS.name) } });
      const definition = el(doc, 'textarea', { className: 'input', attrs: { id: 'term-definition', rows: '3',
        maxlength: String(TERM_LIMITS.definition) } });
      const aliases = el(doc, 'input', { type: 'text', className: 'input', attrs: { id: 'term-aliases',
        maxlength: String(TERM_LIMITS.aliases), placeholder: 'Comma-separated values' } });
      const heading = el(doc, 'p', { className: 'field-label' });
      const matches = el(doc, 'div', { className: 'term-matches' });
      const save = el(doc, 'button', { type: 'submit', className: 'button primary',
        text: request.selecting ? 'Save & select tag' : 'Save term' });
      field.value = request.field;
      name.value = request.name;

      // A name that already belongs to another term of the field (as its name or an alias) would
      // replace that term: the form says so and offers to pick it instead.
      const exists = el(doc, 'p', { className: 'term-exists', hidden: true, attrs: { role: 'status' } });
      /** The other term of the chosen field that has the typed name, if any. */
      function sameName() {
        const key = termKey(name.value);
        if (!key) return null;
        return request.terms.find((t) => t.field === field.value && t !== editing
          && [t.name, ...t.aliases].some((k) => termKey(k) === key)) || null;
      }
      /** @param {Term} term */
      function pick(term) {
        editing = term;
        name.value = term.name;
        definition.value = term.definition;
        aliases.value = term.aliases.join(', ');
        drawExists();
        shell.showError('');
        definition.focus();
      }
      function drawExists() {
        const term = sameName();
        exists.hidden = !term;
        exists.replaceChildren(...(term ? [
          `“${term.name}” is already a ${sectionTitle(term.field)} term. `,
          el(doc, 'button', { type: 'button', className: 'button subtle', text: `Pick “${term.name}”`, on: { click: () => pick(term) } }),
        ] : []));
        return term;
      }

      function drawMatches() {
        const found = existingTerms(request.terms.filter((t) => t.field === field.value), name.value);
        heading.textContent = found.length ? 'Existing terms — choose one to edit its definition or aliases' : 'Existing terms';
        matches.replaceChildren(...(found.length ? found.map((term) => el(doc, 'button', {
          type: 'button', className: 'chip', text: term.aliases.length ? `${term.name} (${term.aliases.join(', ')})` : term.name,
          attrs: { title: term.definition },
          on: { click: () => pick(term) },
        })) : [el(doc, 'p', { className: 'muted', text: NO_MATCH })]));
      }
      name.addEventListener('input', () => { editing = null; drawMatches(); drawExists(); });
      field.addEventListener('change', () => { editing = null; drawMatches(); drawExists(); });

      const form = el(doc, 'form', { className: 'term-form', attrs: { novalidate: '' } },
        el(doc, 'label', { attrs: { for: 'term-field' }, text: 'Field' }), field,
        el(doc, 'label', { attrs: { for: 'term-name' }, text: 'Canonical name' }), name, exists,
        el(doc, 'label', { attrs: { for: 'term-definition' }, text: 'Definition' }), definition,
        el(doc, 'label', { attrs: { for: 'term-aliases' }, text: 'Aliases' }), aliases,
        heading, matches,
        el(doc, 'div', { className: 'dialog-actions' },
          el(doc, 'button', { type: 'button', className: 'link-button term-vocabulary-link', text: 'Vocabulary & aliases',
            on: { click: () => openVocabulary(editing?.id) } }),
          el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Cancel', on: { click: () => shell.close() } }),
          save));
      shell.body.replaceChildren(form);
      drawMatches();
      drawExists();
      (name.value ? definition : name).focus();

      form.addEventListener('submit', async (event) => {
        event.preventDefault();
        const problem = termFormProblem({ name: name.value, definition: definition.value, aliases: aliases.value });
        const taken = drawExists();
        shell.showError(problem || (taken ? `“${taken.name}” already exists in ${sectionTitle(taken.field)}. `
          + 'Pick it to edit its definition or aliases, or choose another name.' : ''));
        if (problem || taken) return;
        save.disabled = true;
        const edited = editing;
        try {
          const saved = await vault.saveTerm(/** @type {any} */ ({
            ...(edited ? { id: edited.id } : {}),
            field: field.value,
            name: name.value.trim(),
            definition: definition.value.trim(),
            aliases: aliases.value.split(',').map((a) => a.trim()).filter(Boolean),
          }));
          const fresh = await vault.taxonomy();
          shell.close();
          const term = /** @type {Term} */ ({ ...saved, field: saved?.field || field.value, name: saved?.name || name.value.trim() });
          if (edited) request.onVocabulary(fresh);
          else request.onSaved(term, fresh);
        } catch (err) {
          shell.showError(/** @type {Error} */ (err).message);
          save.disabled = false;
        }
      });
    },
  });

  return {
    /** @param {TermFormRequest} request */
    open(request) {
      dialogs.open('term', request);
    },
  };
}
