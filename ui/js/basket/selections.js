// Named selections as the basket dialog and the Collections workspace show them: cards with
// "Add to basket", rename, archive and restore, and "Show archived selections".

import { el } from '../core/dom.js';
import { plural, selectionAddedMessage } from './basket_rules.js';

/** @typedef {import('../vault/vault.js').NamedSelection} NamedSelection */

/**
 * The actions on named selections, shared by every place that lists them.
 * @param {object} deps
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('./basket.js').Basket} deps.basket
 */
export function selectionActions({ vault, toast, basket }) {
  return {
    /** Adds a selection's available items; counts the changed and unavailable ones. @param {NamedSelection} selection */
    async addToBasket(selection) {
      try {
        const items = await vault.openSelection(selection.id);
        const available = items.filter((i) => !i.missing).map((i) => i.id);
        const changed = items.filter((i) => i.changed).length;
        const missing = items.filter((i) => i.missing).length;
        // A basket that was not saved, or had no room for all, has said so already.
        const { saved, full } = await basket.add(available, { quiet: true });
        if (saved && !full) toast(selectionAddedMessage(changed, missing));
      } catch (err) {
        toast(/** @type {Error} */ (err).message, true);
      }
    },
    /** @param {string} name @param {string[]} ids */
    save: (name, ids) => vault.saveSelection(name, ids),
    /** @param {NamedSelection} selection @param {string} name */
    rename: (selection, name) => vault.changeSelection(selection.id, { name }),
    /** @param {NamedSelection} selection @param {boolean} restore */
    archive: (selection, restore) => vault.changeSelection(selection.id, { restore }),
  };
}

/**
 * Draws the list of named selections into `root`.
 * @param {HTMLElement} root
 * @param {object} view
 * @param {NamedSelection[]} view.selections
 * @param {boolean} view.showArchived
 * @param {(show: boolean) => void} view.onShowArchived
 * @param {ReturnType<typeof selectionActions>} view.actions
 * @param {(selections: NamedSelection[] | null, error?: string) => void} view.changed after a
 *   rename, archive or restore: the server's new list, or the error
 * @param {string} view.idPrefix makes the checkbox's id unique on the page
 */
export function drawSelections(root, { selections, showArchived, onShowArchived, actions, changed, idPrefix }) {
  const doc = root.ownerDocument;
  const shown = selections.filter((s) => showArchived || !s.deleted);
  const toggleId = `${idPrefix}-show-archived`;
  const toggle = el(doc, 'input', { type: 'checkbox', attrs: { id: toggleId }, focusKey: toggleId });
  toggle.checked = showArchived;
  toggle.addEventListener('change', () => onShowArchived(toggle.checked));

  /** @param {Promise<NamedSelection[]>} request */
  const after = (request) => request.then((list) => changed(list), (err) => changed(null, err.message));

  const cards = shown.map((selection) => {
    const card = el(doc, 'li', { className: 'selection-card', data: { selection: selection.id } });
    const heading = el(doc, 'p', { className: 'selection-name', text: selection.name });
    const meta = el(doc, 'p', { className: 'muted', text: `${plural(selection.items.length, 'image')}${selection.deleted ? ' · archived' : ''}` });
    const addButton = el(doc, 'button', { type: 'button', className: 'button', text: 'Add to basket',
      on: { click: () => actions.addToBasket(selection) } });
    const renameButton = el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Rename' });
    const archiveButton = el(doc, 'button', { type: 'button', className: 'button subtle', text: selection.deleted ? 'Restore' : 'Archive',
      on: { click: () => after(actions.archive(selection, selection.deleted)) } });
    const row = el(doc, 'div', { className: 'row' }, addButton, renameButton, archiveButton);
    renameButton.addEventListener('click', () => {
      const input = el(doc, 'input', { attrs: { maxlength: '100', 'aria-label': `New name for ${selection.name}`, value: selection.name } });
      const form = el(doc, 'form', { className: 'row selection-rename' }, input,
        el(doc, 'button', { type: 'submit', className: 'button primary', text: 'Save name' }),
        el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Cancel', on: { click: () => form.replaceWith(row) } }));
      form.addEventListener('submit', (event) => {
        event.preventDefault();
        after(actions.rename(selection, input.value));
      });
      row.replaceWith(form);
      input.focus();
      input.select();
    });
    card.append(heading, meta, row);
    return card;
  });

  root.replaceChildren(
    el(doc, 'label', { className: 'check' }, toggle, ' ', el(doc, 'span', { text: 'Show archived selections' })),
    shown.length ? el(doc, 'ul', { className: 'selection-cards' }, ...cards)
      : el(doc, 'p', { className: 'muted', text: selections.length ? 'Every selection is archived.' : 'No named selections yet.' }),
  );
}
