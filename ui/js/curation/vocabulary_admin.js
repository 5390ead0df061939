// "Vocabulary & aliases": every term with its definition and aliases; for stewards rename and
// merge with the number of images they touch, and the recent changes with their undo.

import { el } from '../core/dom.js';
import {
  CANONICAL_NAME_MAX, VOCABULARY_INTRO, VOCABULARY_READ_ONLY, definitionText, entryOrder, localTime, mergeTargets,
  renameProblem, termLabel, updatedText, usageText,
} from './curation_rules.js';

/** @typedef {import('../model/vocabulary.js').Term} Term */
/** @typedef {import('../vault/vault_admin.js').VocabularyChange} VocabularyChange */

/**
 * @param {object} deps
 * @param {import('../core/dialogs.js').Dialogs} deps.dialogs
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/roles.js').Can} deps.can
 * @param {import('../core/events.js').Commands} deps.commands
 */
export function mountVocabularyAdmin({ dialogs, vault, toast, can, commands }) {
  dialogs.register('vocabulary', {
    title: 'Vocabulary & aliases',
    className: 'curation-dialog',
    render(shell, /** @type {{id?: string} | undefined} */ data) {
      const doc = shell.root.ownerDocument;
      let open = true;
      let chosenId = data?.id || '';
      let usageSeq = 0;
      /** @type {Term[]} */
      let terms = [];
      /** @type {VocabularyChange[]} */
      let changes = [];

      const intro = el(doc, 'p', { className: 'hint', text: VOCABULARY_INTRO });
      const entry = el(doc, 'select', { className: 'input', attrs: { id: 'vocabulary-entry' } });
      const definition = el(doc, 'p', { className: 'muted vocabulary-definition' });
      const steward = el(doc, 'div', { className: 'curation-steward' });
      const history = el(doc, 'section', { className: 'curation-history', attrs: { 'aria-labelledby': 'vocabulary-history-title' } });
      shell.body.replaceChildren(el(doc, 'div', { className: 'curation-form' }, intro,
        el(doc, 'label', { attrs: { for: 'vocabulary-entry' }, text: 'Existing entry' }), entry, definition, steward, history));

      // The steward's controls, built once and filled for the chosen entry.
      const actions = el(doc, 'div', { className: 'curation-actions', attrs: { role: 'radiogroup', 'aria-label': 'Change' } });
      /** @type {Record<'rename' | 'merge', HTMLInputElement>} */
      const choice = {
        rename: el(doc, 'input', { type: 'radio', attrs: { name: 'vocabulary-action', value: 'rename', checked: '' } }),
        merge: el(doc, 'input', { type: 'radio', attrs: { name: 'vocabulary-action', value: 'merge' } }),
      };
      actions.append(
        el(doc, 'label', { className: 'check' }, choice.rename, 'Rename · keep the same concept ID'),
        el(doc, 'label', { className: 'check' }, choice.merge, 'Merge into an existing concept'));
      const name = el(doc, 'input', { type: 'text', className: 'input', attrs: {
        id: 'vocabulary-name', required: '', maxlength: String(CANONICAL_NAME_MAX), autocomplete: 'off' } });
      const renameButton = el(doc, 'button', { type: 'submit', className: 'button primary', text: 'Rename concept' });
      const renamePanel = el(doc, 'div', { className: 'curation-panel' },
        el(doc, 'label', { attrs: { for: 'vocabulary-name' }, text: 'Canonical name' }), name, el(doc, 'div', { className: 'row' }, renameButton));
      const target = el(doc, 'select', { className: 'input', attrs: { id: 'vocabulary-merge-target' } });
      const mergeButton = el(doc, 'button', { type: 'submit', className: 'button primary', text: 'Merge concepts' });
      const mergePanel = el(doc, 'div', { className: 'curation-panel', hidden: true },
        el(doc, 'label', { attrs: { for: 'vocabulary-merge-target' }, text: 'Merge into' }), target, el(doc, 'div', { className: 'row' }, mergeButton));
      const usage = el(doc, 'p', { className: 'muted vocabulary-usage', attrs: { 'aria-live': 'polite' } });
      const form = el(doc, 'form', { className: 'curation-change', attrs: { novalidate: '' } }, actions, renamePanel, mergePanel, usage);

      const chosen = () => terms.find((t) => t.id === chosenId) || null;
      const action = () => (choice.merge.checked ? 'merge' : 'rename');

      function showAction() {
        renamePanel.hidden = action() !== 'rename';
        mergePanel.hidden = action() !== 'merge';
      }

      async function showUsage() {
        const term = chosen();
        const seq = ++usageSeq;
        usage.textContent = '';
        if (!term) return;
        try {
          const count = await vault.vocabularyUsage(term.id);
          if (open && seq === usageSeq) usage.textContent = usageText(count);
        } catch (err) {
          if (open && seq === usageSeq) shell.showError(/** @type {Error} */ (err).message);
        }
      }

      function showEntry() {
        const term = chosen();
        definition.textContent = term ? definitionText(term) : '';
        if (!can('curate') || !term) return;
        name.value = term.name;
        const targets = mergeTargets(terms, term);
        target.replaceChildren(...targets.map((t) => el(doc, 'option', { attrs: { value: t.id }, text: t.name })));
        renameButton.disabled = false;
        mergeButton.disabled = !targets.length;
        showUsage();
      }

      function showHistory() {
        if (!can('curate')) {
          history.replaceChildren();
          return;
        }
        history.replaceChildren(
          el(doc, 'h3', { className: 'curation-heading', attrs: { id: 'vocabulary-history-title' }, text: 'Recent vocabulary changes' }),
          changes.length ? el(doc, 'ul', { className: 'curation-list' }, ...changes.map((change) => {
            const undo = el(doc, 'button', { type: 'button', className: 'button',
              text: change.undoneAt ? 'Undone' : 'Undo change', data: { change: change.id } });
            undo.disabled = !!change.undoneAt;
            undo.addEventListener('click', () => undoChange(change, undo));
            return el(doc, 'li', { className: 'curation-row' },
              el(doc, 'span', { className: 'curation-when', text: `${localTime(change.at)} · ${change.actor}` }),
              el(doc, 'span', { className: 'curation-what', text: change.summary }),
              undo);
          })) : el(doc, 'p', { className: 'muted', text: 'No vocabulary changes yet.' }));
      }

      async function load() {
        try {
          const [fresh, recent] = await Promise.all([vault.taxonomy(), can('curate') ? vault.vocabularyHistory() : []]);
          if (!open) return;
          terms = entryOrder(fresh);
          changes = recent;
          if (!chosen()) chosenId = terms[0]?.id || '';
          entry.replaceChildren(...terms.map((t) => el(doc, 'option', { attrs: { value: t.id }, text: termLabel(t) })));
          entry.value = chosenId;
          steward.replaceChildren(can('curate') ? form : el(doc, 'p', { className: 'hint', text: VOCABULARY_READ_ONLY }));
          showEntry();
          showHistory();
        } catch (err) {
          if (open) shell.showError(/** @type {Error} */ (err).message);
        }
      }

      entry.addEventListener('change', () => {
        chosenId = entry.value;
        shell.showError('');
        showEntry();
      });
      for (const radio of Object.values(choice)) radio.addEventListener('change', showAction);

      form.addEventListener('submit', async (event) => {
        event.preventDefault();
        const term = chosen();
        if (!term) return;
        const merging = action() === 'merge';
        const problem = merging ? (target.value ? '' : 'Choose the concept to merge into.') : renameProblem(name.value, term);
        shell.showError(problem);
        if (problem) return;
        const button = merging ? mergeButton : renameButton;
        button.disabled = true;
        try {
          const affected = await vault.changeVocabulary(merging ? { id: term.id, mergeInto: target.value } : { id: term.id, name: name.value.trim() });
          if (merging) chosenId = target.value;
          commands.reloadResults();
          toast(updatedText(affected));
          await load();
        } catch (err) {
          shell.showError(/** @type {Error} */ (err).message);
          button.disabled = false;
        }
      });

      /** @param {VocabularyChange} change @param {HTMLButtonElement} button */
      async function undoChange(change, button) {
        button.disabled = true;
        shell.showError('');
        try {
          await vault.undoVocabulary(change.id);
          commands.reloadResults();
          toast('Vocabulary change undone.');
          await load();
        } catch (err) {
          shell.showError(/** @type {Error} */ (err).message);
          button.disabled = false;
        }
      }

      load();
      return () => { open = false; };
    },
  });

  return {
    /** Opens the vocabulary, on a term when one is named. @param {string} [id] */
    openVocabulary(id) {
      dialogs.open('vocabulary', { id });
    },
  };
}
