// Workspaces: find, tag, clean, deliver, collections and folders. The choice is marked, stored
// in the personal layout, and announced to the features that show it.

export const WORKSPACES = Object.freeze(['find', 'tag', 'clean', 'deliver', 'collections', 'folders']);

/**
 * @param {HTMLElement} rail the workspace rail
 * @param {object} deps
 * @param {import('./store.js').Store} deps.store
 * @param {import('./toast.js').Toast} deps.toast
 * @param {import('./personal.js').PersonalService} deps.personal
 * @param {{collections: HTMLElement, folders: HTMLElement}} deps.sections
 */
export function mountWorkspaces(rail, { store, toast, personal, sections }) {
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
    if (!WORKSPACES.includes(workspace)) return;
    const recordOf = store.state.inspected || store.state.assets[0]?.id;
    store.emit('ai-review-end');
    store.set({ workspace });
    if (remember) personal.save({ layout: { workspace } });
    for (const dialog of rail.ownerDocument.querySelectorAll('dialog[open]')) /** @type {HTMLDialogElement} */ (dialog).close();
    if (workspace !== 'find') store.emit('inspector-close', { history: 'replace' });
    if (workspace === 'tag') {
      if (recordOf) store.emit('record-open', { id: String(recordOf) });
      else toast('Find an image first, then choose Tag.');
    } else if (workspace === 'clean') {
      store.emit('duplicates-open');
    } else if (workspace === 'deliver') {
      store.emit('basket-open');
    }
  }

  for (const button of buttons) button.addEventListener('click', () => choose(button.dataset.workspace || 'find'));
  store.on('change:workspace', mark);
  mark();

  /** Restores the stored workspace when it is "collections"; otherwise "find" is marked. */
  function restore() {
    const stored = store.state.personal.layout?.workspace;
    if (stored === 'collections') choose('collections', { store: false });
    else store.set({ workspace: 'find' });
    mark();
  }

  return { choose, restore };
}
