// Workspaces: "find" and those that features register (tag, clean, deliver, collections,
// folders). The choice is marked, stored in the personal layout, announced, and handed to the
// command of the feature that shows it; a workspace is offered once that command has an owner.

import { EVENTS } from '../core/events.js';

/** @typedef {keyof import('../core/events.js').Commands} CommandName */

/**
 * @param {HTMLElement} rail the workspace rail
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('./personal.js').PersonalService} deps.personal
 * @param {import('../core/dialogs.js').Dialogs} deps.dialogs
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {(command: string) => boolean} deps.owned whether a command has an owner
 */
export function mountWorkspaces(rail, { store, personal, dialogs, commands, owned }) {
  const buttons = /** @type {HTMLButtonElement[]} */ ([...rail.querySelectorAll('[data-workspace]')]);
  /** @type {Map<string, {command: CommandName, show: (inspected: string | null) => void, section?: HTMLElement}>} */
  const registered = new Map();

  function mark() {
    const { workspace } = store.state;
    for (const button of buttons) button.setAttribute('aria-pressed', String(button.dataset.workspace === workspace));
    for (const [name, { section }] of registered) if (section) section.hidden = workspace !== name;
    rail.ownerDocument.body.dataset.workspace = workspace;
  }

  /**
   * @param {string} workspace
   * @param {{store?: boolean}} [options]
   */
  function choose(workspace, { store: remember = true } = {}) {
    if (!available(workspace)) return;
    // What was inspected before the inspector closes for the new workspace.
    const inspected = store.state.inspected;
    choosing = true;
    try {
      dialogs.closeAll();
    } finally {
      choosing = false;
    }
    store.set({ workspace });
    store.emit(EVENTS.workspaceChosen, { workspace });
    if (remember) personal.save({ layout: { workspace } });
    if (workspace !== 'find') commands.closeInspector('replace');
    registered.get(workspace)?.show(inspected);
  }

  /** @param {string} workspace */
  function available(workspace) {
    if (workspace === 'find') return true;
    const entry = registered.get(workspace);
    return !!entry && owned(entry.command);
  }

  let choosing = false;
  // A workspace that is a panel in the main column (Tag, Clean up, Deliver) ends with its panel:
  // closed by its ✕, the page is back in Find.
  store.on(EVENTS.dialogChange, () => {
    const { workspace } = store.state;
    if (choosing || workspace === 'find' || registered.get(workspace)?.section || dialogs.inColumn()) return;
    store.set({ workspace: 'find' });
    personal.save({ layout: { workspace: 'find' } });
  });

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

  /**
   * Adds a workspace: `show` runs when it is chosen, after the inspector closed, with the asset
   * that was inspected; `command` is the
   * one whose owner makes it available; `section` is shown only while it is current.
   * @param {string} workspace
   * @param {{command: CommandName, show: (inspected: string | null) => void, section?: HTMLElement}} entry
   */
  function register(workspace, entry) {
    registered.set(workspace, entry);
    mark();
  }

  return { choose, restore, register };
}
