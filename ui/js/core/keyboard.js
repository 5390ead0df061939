// The page's one keyboard: a single document listener that offers each key to the scopes that
// hold now, the first first, until a handler takes it. Features register their handlers for a
// scope here and add no key listeners of their own to the document.
//
// Scopes, in the order they are offered a key:
//   menu     an open menu of the top bar
//   viewer   the large viewer, when it is the topmost dialog
//   record   the image record, when it is the topmost dialog
//   dialog   any open dialog (after the viewer's or the record's own keys)
//   folders  the folders workspace, with no dialog open
//   grid     the results, in every other workspace, with no dialog open
//   page     keys that hold everywhere (each handler says where it does not)
// A key a control took itself (its default prevented) goes to nobody.

import { EVENTS } from './events.js';

/** @typedef {'menu' | 'viewer' | 'record' | 'dialog' | 'folders' | 'grid' | 'page'} Scope */
/** @typedef {(event: KeyboardEvent) => boolean | void} KeyHandler gives back true when it took the key */
/** @typedef {{menu: boolean, dialog: string | null, workspace: string}} KeyFacts */

/** Every scope, in the order a key is offered to them. */
export const SCOPES = Object.freeze(/** @type {Scope[]} */ (['menu', 'viewer', 'record', 'dialog', 'folders', 'grid', 'page']));

/** Dialogs whose keys are a scope of their own while they are the topmost one. */
const DIALOG_SCOPES = new Set(['viewer', 'record']);

/**
 * The scopes that hold for these facts, in the order a key is offered to them.
 * @param {KeyFacts} facts whether a menu is open, the topmost dialog, the workspace
 * @returns {Scope[]}
 */
export function scopesFor({ menu, dialog, workspace }) {
  /** @type {Scope[]} */
  const held = [];
  if (menu) held.push('menu');
  if (dialog !== null) {
    if (DIALOG_SCOPES.has(dialog)) held.push(/** @type {Scope} */ (dialog));
    held.push('dialog');
  } else {
    held.push(workspace === 'folders' ? 'folders' : 'grid');
  }
  held.push('page');
  return held;
}

/** Whether an element takes typing or list keys itself. @param {Element | null} el */
export function isTextTarget(el) {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  if (el instanceof HTMLInputElement) {
    return !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file'].includes(el.type);
  }
  const role = el.getAttribute('role');
  return /** @type {HTMLElement} */ (el).isContentEditable || role === 'listbox' || role === 'textbox' || role === 'combobox';
}

/**
 * @param {object} deps
 * @param {import('./store.js').Store} deps.store the workspace, and the topmost dialog as announced
 * @param {Document} [deps.document]
 */
export function createKeyboard({ store, document: doc = document }) {
  /** @type {Map<Scope, KeyHandler[]>} */
  const handlers = new Map();
  for (const scope of SCOPES) handlers.set(scope, []);
  /** @type {Set<() => boolean>} whether each menu is open */
  const menus = new Set();
  /** @type {string | null} */
  let dialog = null;
  store.on(EVENTS.dialogChange, ({ name }) => { dialog = name; });

  /** The facts the scopes follow, now. @returns {KeyFacts} */
  const facts = () => ({ menu: [...menus].some((open) => open()), dialog, workspace: store.state.workspace });

  doc.addEventListener('keydown', (event) => {
    if (event.defaultPrevented) return;
    for (const scope of scopesFor(facts())) {
      // A copy: a handler may register or leave while the key goes round.
      for (const handler of [.../** @type {KeyHandler[]} */ (handlers.get(scope))]) {
        if (handler(event) === true) return;
      }
    }
  });

  return {
    /**
     * Offers the keys of a scope to a handler, after the scope's earlier ones; gives back the
     * function that takes it away again.
     * @param {Scope} scope
     * @param {KeyHandler} handler
     */
    on(scope, handler) {
      const list = /** @type {KeyHandler[]} */ (handlers.get(scope));
      list.push(handler);
      return () => {
        const at = list.indexOf(handler);
        if (at >= 0) list.splice(at, 1);
      };
    },
    /** Makes a menu known: the menu scope holds while `open` says it is open. @param {() => boolean} open */
    menu(open) {
      menus.add(open);
    },
    /** The scopes that hold now, in order. */
    scopes: () => scopesFor(facts()),
  };
}

/** @typedef {ReturnType<typeof createKeyboard>} Keyboard */
