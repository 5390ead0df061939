// "Manage saved searches": stewards rename and delete the shared saved searches and restore
// deleted ones; everyone else reads who looks after them.

import { el, rerender } from '../core/dom.js';
import { EVENTS } from '../core/events.js';
import {
  SAVED_SEARCHES_INTRO, SAVED_SEARCHES_READ_ONLY, SAVED_SEARCH_NAME_MAX, savedSearchNameProblem,
} from './curation_rules.js';

/** @typedef {import('../vault/vault.js').SavedSearch} SavedSearch */
/** @typedef {import('../vault/vault_admin.js').DeletedSearch} DeletedSearch */

/**
 * @param {object} deps
 * @param {import('../core/dialogs.js').Dialogs} deps.dialogs
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/roles.js').Can} deps.can
 * @param {import('../core/events.js').Commands} deps.commands
 */
export function mountSavedSearches({ dialogs, vault, store, can, commands }) {
  dialogs.register('saved-searches', {
    title: 'Manage saved searches',
    className: 'curation-dialog',
    render(shell) {
      const doc = shell.root.ownerDocument;
      if (!can('curate')) {
        shell.body.replaceChildren(el(doc, 'p', { className: 'hint', text: SAVED_SEARCHES_READ_ONLY }));
        return;
      }
      let open = true;
      /** @type {SavedSearch[]} */
      let live = store.state.catalog?.collections || [];
      /** @type {DeletedSearch[]} */
      let trash = [];
      const liveList = el(doc, 'ul', { className: 'curation-list', attrs: { 'aria-label': 'Saved searches' } });
      const trashList = el(doc, 'ul', { className: 'curation-list', attrs: { 'aria-labelledby': 'saved-trash-title' } });
      shell.body.replaceChildren(el(doc, 'div', { className: 'curation-form' },
        el(doc, 'p', { className: 'hint', text: SAVED_SEARCHES_INTRO }),
        liveList,
        el(doc, 'h3', { className: 'curation-heading', attrs: { id: 'saved-trash-title' }, text: 'Deleted searches' }),
        trashList));

      // The two lists redraw apart: the deleted searches arrive while someone may already be
      // typing a new name above them.
      function drawLive() {
        // A name being typed stays as typed, with its focus and caret.
        const active = doc.activeElement;
        const typing = active instanceof HTMLInputElement && liveList.contains(active)
          ? { id: active.closest('form')?.dataset.search, value: active.value } : null;
        rerender(liveList, live.length ? live.map((search) => {
          const name = el(doc, 'input', { type: 'text', className: 'input', focusKey: `name-${search.id}`, attrs: {
            required: '', maxlength: String(SAVED_SEARCH_NAME_MAX), 'aria-label': `Name of ${search.name}`, autocomplete: 'off' } });
          name.value = typing?.id === search.id ? typing.value : search.name;
          const rename = el(doc, 'button', { type: 'submit', className: 'button', text: 'Rename' });
          const remove = el(doc, 'button', { type: 'button', className: 'button', text: 'Delete' });
          const row = el(doc, 'form', { className: 'curation-row', data: { search: search.id }, attrs: { novalidate: '' } }, name, rename, remove);
          row.addEventListener('submit', (event) => {
            event.preventDefault();
            const problem = savedSearchNameProblem(name.value);
            shell.showError(problem);
            if (!problem) act({ id: search.id, action: 'rename', name: name.value.trim() }, rename);
          });
          remove.addEventListener('click', () => act({ id: search.id, action: 'delete' }, remove));
          return el(doc, 'li', {}, row);
        }) : [el(doc, 'li', { className: 'muted', text: 'No saved searches yet.' })]);
      }

      function drawTrash() {
        trashList.replaceChildren(...(trash.length ? trash.map((search) => {
          const restore = el(doc, 'button', { type: 'button', className: 'button', text: 'Restore' });
          restore.addEventListener('click', () => act({ id: search.id, action: 'restore' }, restore));
          return el(doc, 'li', { className: 'curation-row', data: { deleted: search.id } },
            el(doc, 'span', { className: 'curation-what', text: search.name }), restore);
        }) : [el(doc, 'li', { className: 'muted', text: 'No deleted searches.' })]));
      }

      async function loadTrash() {
        try {
          trash = await vault.savedSearchTrash();
          if (open) drawTrash();
        } catch (err) {
          if (open) shell.showError(/** @type {Error} */ (err).message);
        }
      }

      /**
       * @param {{id: string, action: 'rename' | 'delete' | 'restore', name?: string}} change
       * @param {HTMLButtonElement} button
       */
      async function act(change, button) {
        button.disabled = true;
        shell.showError('');
        try {
          await vault.manageSavedSearch(change);
          // The saved searches come with the results: reload them, then the dialog from them.
          const reloaded = nextResults();
          commands.reloadResults();
          await reloaded;
          if (!open) return;
          live = store.state.catalog?.collections || [];
          drawLive();
          await loadTrash();
        } catch (err) {
          shell.showError(/** @type {Error} */ (err).message);
          button.disabled = false;
        }
      }

      /** The next fresh results load: resolved when drawn, rejected when it failed. */
      function nextResults() {
        return new Promise((resolve, reject) => {
          const stops = [
            store.on(EVENTS.results, ({ append }) => {
              if (append) return;
              for (const stop of stops) stop();
              resolve(undefined);
            }),
            store.on(EVENTS.loadFailed, (err) => {
              for (const stop of stops) stop();
              reject(err);
            }),
          ];
        });
      }

      // The list follows the saved searches of each fresh results load while the dialog is
      // open (a search saved meanwhile appears at once); a name being typed keeps its place.
      const shownKey = () => JSON.stringify(live.map((search) => [search.id, search.name]));
      const stopFollowing = store.on(EVENTS.results, ({ append }) => {
        if (append) return;
        const before = shownKey();
        live = store.state.catalog?.collections || [];
        if (shownKey() !== before) drawLive();
      });

      drawLive();
      drawTrash();
      loadTrash();
      return () => {
        open = false;
        stopFollowing();
      };
    },
  });

  return {
    openSavedSearches() {
      dialogs.open('saved-searches');
    },
  };
}
