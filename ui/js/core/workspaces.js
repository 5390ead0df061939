// Workspaces: find, tag, clean, deliver, collections and folders. The choice is marked, stored
// in the personal layout, announced, and handed to the command of the feature that shows it.

import { EVENTS } from './events.js';

export const WORKSPACES = Object.freeze(['find', 'tag', 'clean', 'deliver', 'collections', 'folders']);

/** The command that shows each workspace other than "find"; the workspace is offered once it has an owner. */
export const WORKSPACE_COMMANDS = Object.freeze({
  tag: 'openRecord', clean: 'openDuplicates', deliver: 'openBasket', collections: 'showCollections', folders: 'showFolders',
});

/**
 * @param {HTMLElement} rail the workspace rail
 * @param {object} deps
 * @param {import('./store.js').Store} deps.store
 * @param {import('./toast.js').Toast} deps.toast
 * @param {import('./personal.js').PersonalService} deps.personal
 * @param {import('./dialogs.js').Dialogs} deps.dialogs
 * @param {import('./events.js').Commands} deps.commands
 * @param {(command: string) => boolean} deps.owned whether a command has an owner
 * @param {{collections: HTMLElement, folders: HTMLElement}} deps.sections
 */
export function mountWorkspaces(rail, { store, toast, personal, dialogs, commands, owned, sections }) {
  const buttons = /** @type {HTMLButtonElement[]} */ ([...rail.querySelectorAll('[data-workspace]')]);

  function mark() {
    const { workspace } = store.state;
    for (const button of buttons) button.setAttribute('aria-pressed', String(button.dataset.workspace === workspace));
    sections.collections.hidden = workspace !== 'collections';
    sections.folders.hidden = workspace !== 'folders';
    rail.ownerDocument.body.dataset.workspace = workspace;
  }

  /**
   * @param {string} workspace
   * @param {{store?: boolean}} [options]
   */
  function choose(workspace, { store: remember = true } = {}) {
    if (!available(workspace)) return;
    const recordOf = store.state.inspected || store.state.assets[0]?.id;
    dialogs.closeAll();
    store.set({ workspace });
    store.emit(EVENTS.workspaceChosen, { workspace });
    if (remember) personal.save({ layout: { workspace } });
    if (workspace !== 'find') commands.closeInspector('replace');
    if (workspace === 'tag') {
      if (recordOf) commands.openRecord(recordOf);
      else toast('Find an image first, then choose Tag.');
    } else if (workspace === 'clean') {
      commands.openDuplicates();
    } else if (workspace === 'deliver') {
      commands.openBasket();
    } else if (workspace === 'collections') {
      commands.showCollections();
    } else if (workspace === 'folders') {
      commands.showFolders();
    }
  }

  /** @param {string} workspace */
  function available(workspace) {
    if (workspace === 'find') return true;
    const command = /** @type {Record<string, string>} */ (WORKSPACE_COMMANDS)[workspace];
    return !!command && owned(command);
  }

  for (const button of buttons) button.addEventListener('click', () => choose(button.dataset.workspace || 'find'));
  store.on('change:workspace', mark);
  mark();

  /** Restores the stored workspace when it is "collections"; otherwise "find" is marked. */
  function restore() {
    const stored = store.state.personal.layout?.workspace;
    if (stored === 'collections' && available('collections')) choose('collections', { store: false });
    else store.set({ workspace: 'find' });
    mark();
  }

  return { choose, restore };
}
