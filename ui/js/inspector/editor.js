// The metadata editor: one asset, or up to 500 changed together in one atomic edit.

import { el } from '../core/dom.js';
import {
  EDITOR_FIELDS, LIST_MODES, EDIT_MAX, buildBulkChange, sharedText, savedMessage, unreadableMessage,
} from './bulk_change.js';
import { nameField } from './name_field.js';
import { RECORD_FIELDS, termsByField } from '../model/vocabulary.js';

const HELP_ONE = 'Separate multiple names or tags with commas. Revision files remain attached to the artwork.';
const HELP_MANY = 'Tick the fields to change. For list fields, choose Add, Remove or Replace. Other fields stay unchanged.';

/**
 * @param {object} deps
 * @param {import('../core/dialogs.js').Dialogs} deps.dialogs
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {import('../core/store.js').Store} deps.store
 * @returns {{editSelection: (ids: string[]) => void}}
 */
export function mountEditor({ dialogs, vault, toast, commands, store }) {
  dialogs.register('edit', {
    title: 'Edit metadata',
    className: 'edit-dialog',
    render(shell, /** @type {{assets: import('../vault/vault.js').Asset[]}} */ { assets }) {
      const doc = shell.root.ownerDocument;
      const single = assets.length === 1;
      shell.title.textContent = single ? 'Edit metadata' : `Edit ${assets.length} assets`;
      /** @type {Map<string, HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement>} */
      const inputs = new Map();
      /** @type {Map<string, HTMLInputElement>} */
      const ticks = new Map();
      // The studio vocabulary, once loaded: list fields that have terms offer them while typing.
      /** @type {Map<string, import('../model/vocabulary.js').Term[]> | null} */
      let vocabulary = null;
      /** @type {(() => void)[]} */
      const refreshNames = [];

      /** @param {import('./bulk_change.js').EditorField} field */
      function row(field) {
        const id = `edit-field-${field.key}`;
        const value = sharedText(field, assets);
        /** @type {HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement} */
        let input;
        if (field.type === 'enum') {
          const values = /** @type {readonly string[]} */ (field.values);
          input = el(doc, 'select', { className: 'input' },
            ...(values.includes(value) ? [] : [el(doc, 'option', { attrs: { value: '' }, text: '' })]),
            ...values.map((v) => el(doc, 'option', { attrs: { value: v }, text: v || 'Not set' })));
        } else if (field.type === 'notes') {
          input = el(doc, 'textarea', { className: 'input', attrs: { rows: '3' } });
        } else {
          const type = { completion: 'number', date: 'date', url: 'url' }[/** @type {string} */ (field.type)] || 'text';
          input = el(doc, 'input', { type, className: 'input' });
          if (field.type === 'completion') Object.assign(input, { min: '0', max: '100', step: '1' });
          if (field.type === 'list') input.placeholder = 'Comma-separated values';
        }
        input.id = id;
        input.name = field.key;
        input.value = value;
        inputs.set(field.key, input);
        const label = el(doc, 'label', { attrs: { for: id }, text: field.label });
        /** @type {HTMLElement} */
        let shown = input;
        let refresh = () => {};
        if (input instanceof HTMLInputElement && field.type === 'list' && RECORD_FIELDS.includes(field.key)) {
          const names = nameField(input, () => (vocabulary ? vocabulary.get(field.key) || [] : null));
          shown = names.element;
          refresh = names.refresh;
          refreshNames.push(refresh);
        }
        if (single) return el(doc, 'div', { className: 'edit-row' }, label, shown);
        const tick = el(doc, 'input', { type: 'checkbox', attrs: { 'aria-label': `Change ${field.label}` } });
        input.disabled = true;
        tick.addEventListener('change', () => {
          input.disabled = !tick.checked;
          if (tick.checked) input.focus();
          refresh();
        });
        ticks.set(field.key, tick);
        return el(doc, 'div', { className: 'edit-row ticked' }, tick, label, shown);
      }

      const mode = el(doc, 'select', { className: 'input', attrs: { id: 'edit-list-mode', name: 'listMode' } },
        ...LIST_MODES.map(([value, text]) => el(doc, 'option', { attrs: { value }, text })));
      const save = el(doc, 'button', { type: 'submit', className: 'button primary', text: single ? 'Save' : `Apply to ${assets.length} assets` });
      const form = el(doc, 'form', { className: 'edit-form', attrs: { novalidate: '' } },
        el(doc, 'p', { className: 'hint', text: single ? HELP_ONE : HELP_MANY }),
        single ? null : el(doc, 'div', { className: 'edit-row' },
          el(doc, 'label', { attrs: { for: 'edit-list-mode' }, text: 'List fields' }), mode),
        ...EDITOR_FIELDS.filter((f) => !f.more).map(row),
        el(doc, 'details', { className: 'edit-more' }, el(doc, 'summary', { text: 'More metadata fields' }),
          ...EDITOR_FIELDS.filter((f) => f.more).map(row)),
        el(doc, 'div', { className: 'dialog-actions' },
          el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Cancel', on: { click: () => shell.close() } }),
          save));
      shell.body.replaceChildren(form);
      // Without the vocabulary the fields still take any names; they only offer none.
      vault.taxonomy().then((terms) => {
        vocabulary = termsByField(terms);
        for (const refresh of refreshNames) refresh();
      }, () => {});

      form.addEventListener('submit', async (event) => {
        event.preventDefault();
        shell.showError('');
        // A number field whose text is no number gives an empty value; refuse it rather than
        // clear the stored one.
        const unreadable = EDITOR_FIELDS.find((field) => {
          const input = inputs.get(field.key);
          return input instanceof HTMLInputElement && !input.disabled && input.validity.badInput;
        });
        if (unreadable) {
          shell.showError(unreadableMessage(unreadable));
          inputs.get(unreadable.key)?.focus();
          return;
        }
        let change;
        try {
          change = buildBulkChange({
            assets,
            values: Object.fromEntries([...inputs].map(([key, input]) => [key, input.value])),
            ticked: [...ticks].filter(([, tick]) => tick.checked).map(([key]) => key),
            listMode: /** @type {import('./bulk_change.js').ListMode} */ (mode.value),
          });
        } catch (err) {
          shell.showError(/** @type {Error} */ (err).message);
          return;
        }
        save.disabled = true;
        try {
          await vault.bulk(change.items, change.patch, change.listMode);
        } catch (err) {
          shell.showError(/** @type {Error} */ (err).message);
          save.disabled = false;
          return;
        }
        shell.close();
        toast(savedMessage(assets.length));
        commands.reloadResults();
      });
      /** @type {HTMLElement | undefined} */ (inputs.get('title'))?.focus();
    },
  });

  return {
    async editSelection(ids) {
      if (!ids.length || ids.length > EDIT_MAX) return;
      // Each asset keeps the version it was loaded with: a change made since is a conflict that
      // the server refuses, rather than one silently overwritten.
      const loaded = new Map(store.state.assets.map((a) => [a.id, a]));
      let assets;
      try {
        assets = await Promise.all(ids.map((id) => loaded.get(id) || vault.asset(id)));
      } catch (err) {
        toast(/** @type {Error} */ (err).message, true);
        return;
      }
      dialogs.open('edit', { assets });
    },
  };
}
