// Who may do what: one table of actions by role, one `can(action)`, and the page's visibility
// rule for controls that name an action (`data-can`) or a command (`data-command`).

export const ROLES = Object.freeze(['viewer', 'contributor', 'reviewer', 'librarian', 'admin']);

const EVERYONE_BUT_VIEWERS = ['contributor', 'reviewer', 'librarian', 'admin'];
const STEWARDS = ['librarian', 'admin'];

/** The roles allowed each action. Nobody may do anything until the user is known. */
const ALLOWED = Object.freeze({
  /** "Edit selected" and the metadata editor. */
  edit: EVERYONE_BUT_VIEWERS,
  /** The Tag workspace and the image record's saving. */
  tag: EVERYONE_BUT_VIEWERS,
  /** "Save this search". */
  saveSearch: EVERYONE_BUT_VIEWERS,
  /** The review queue view. */
  reviewQueue: EVERYONE_BUT_VIEWERS,
  /** Duplicate review, studio status, vocabulary and saved-search administration, the Clean up workspace. */
  curate: STEWARDS,
  /** Recording which of two similar pictures to prefer. */
  compareDuplicates: EVERYONE_BUT_VIEWERS,
  /** Removing copies into recovery, restoring them, retiring variants and the permanent purge. */
  cleanUp: ['admin'],
  /** The full studio status; others see its one-line health and the background status line. */
  steward: STEWARDS,
  /** "Access & downloads", team access and the administrator setup. */
  administer: ['admin'],
  /** The sidebar footer with "Export catalog ↗". */
  exportCatalog: ['admin'],
});

/** @typedef {keyof typeof ALLOWED} Action */

/**
 * Whether a role may do an action; no role (user not known yet, or unreadable) may do nothing.
 * @param {string | null | undefined} role
 * @param {Action} action
 */
export function roleCan(role, action) {
  return !!role && /** @type {readonly string[]} */ (ALLOWED[action]).includes(role);
}

/**
 * `can(action)` for the signed-in user of the store.
 * @param {import('./store.js').Store} store
 */
export function createCan(store) {
  /** @param {Action} action */
  return (action) => roleCan(store.state.user?.role, action);
}

/** @typedef {(action: Action) => boolean} Can */

/**
 * Shows each control whose action the user may do and whose command has an owner; hides the
 * rest. A group marked `data-role-group` shows while any of its entries shows.
 * @param {ParentNode} root
 * @param {{can: Can, owned: (command: string) => boolean}} rules
 */
export function applyVisibility(root, { can, owned }) {
  const marked = /** @type {NodeListOf<HTMLElement>} */ (root.querySelectorAll('[data-can], [data-command]'));
  for (const el of marked) {
    const action = el.dataset.can;
    const command = el.dataset.command;
    el.hidden = (!!action && !can(/** @type {Action} */ (action))) || (!!command && !owned(command));
  }
  for (const group of /** @type {NodeListOf<HTMLElement>} */ (root.querySelectorAll('[data-role-group]'))) {
    const entries = /** @type {HTMLElement[]} */ ([...group.querySelectorAll('[data-can], [data-command]')]);
    group.hidden = !entries.some((el) => shownWithin(el, group));
  }
}

/**
 * Whether neither an element nor any ancestor below `top` is hidden.
 * @param {HTMLElement | null} el
 * @param {HTMLElement} top
 */
function shownWithin(el, top) {
  for (; el && el !== top; el = el.parentElement) if (el.hidden) return false;
  return true;
}
