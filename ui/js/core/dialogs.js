// The page's dialogs: one shell (the page's `#dialog-shell` template) cloned for each open
// dialog, a stack of open ones, and one change announcement. Features register a dialog by name
// and open it through the manager; nobody looks for open dialogs in the DOM.
//
// A dialog registered for a workspace ("tag", "clean", "deliver") opens inside the main column,
// not as a modal window, while that workspace is the current one.

import { EVENTS } from './events.js';

/**
 * @typedef {object} DialogSpec
 * @property {string} title the heading, also the close button's label ("Close …")
 * @property {string} [workspace] the workspace in whose main column this dialog shows
 * @property {string} [className] extra class of the dialog element (size, layout)
 * @property {(shell: DialogShell, data: any) => (void | (() => void))} [render] fills the shell on each
 *   open; may give back a function that runs when the dialog closes
 */

/**
 * @typedef {object} DialogShell
 * @property {string} name
 * @property {HTMLDialogElement} root
 * @property {HTMLElement} title
 * @property {HTMLElement} body
 * @property {(message: string) => void} showError the dialog's own error line; '' clears it
 * @property {boolean} inColumn whether it shows inside the main column
 * @property {() => void} close
 */

/** @typedef {{shell: DialogShell, cleanup: (() => void) | null}} Entry */

/**
 * @param {object} deps
 * @param {import('./store.js').Store} deps.store
 * @param {import('./keyboard.js').Keyboard} deps.keyboard
 * @param {HTMLTemplateElement} deps.template the one dialog shell
 * @param {HTMLElement} deps.column where workspace dialogs show while their workspace is active
 */
export function createDialogs({ store, keyboard, template, column }) {
  const doc = template.ownerDocument;
  /** @type {Map<string, DialogSpec>} */
  const specs = new Map();
  /** @type {Entry[]} open dialogs, topmost last */
  const stack = [];

  function announce() {
    doc.body.toggleAttribute('data-column-dialog', stack.some((entry) => entry.shell.inColumn));
    store.emit(EVENTS.dialogChange, { name: active() });
  }

  /** The topmost open dialog's name, or null. */
  function active() {
    return stack.length ? stack[stack.length - 1].shell.name : null;
  }

  /**
   * Opens a registered dialog on top of the others (an open one of the same name is reused).
   * @param {string} name
   * @param {any} [data] handed to the dialog's render function
   * @returns {DialogShell}
   */
  function open(name, data) {
    const spec = specs.get(name);
    if (!spec) throw new Error(`No dialog is registered as "${name}".`);
    const known = stack.find((entry) => entry.shell.name === name);
    if (known) close(name);

    const root = /** @type {HTMLDialogElement} */ (
      /** @type {DocumentFragment} */ (template.content.cloneNode(true)).firstElementChild);
    const title = /** @type {HTMLElement} */ (root.querySelector('.dialog-title'));
    const body = /** @type {HTMLElement} */ (root.querySelector('.dialog-body'));
    const error = /** @type {HTMLElement} */ (root.querySelector('.dialog-error'));
    const closeButton = /** @type {HTMLButtonElement} */ (root.querySelector('.dialog-close'));
    root.dataset.dialog = name;
    if (spec.className) root.classList.add(...spec.className.split(/\s+/).filter(Boolean));
    title.id = `dialog-${name}-title`;
    title.textContent = spec.title;
    root.setAttribute('aria-labelledby', title.id);
    closeButton.setAttribute('aria-label', `Close ${spec.title.toLowerCase()}`);
    closeButton.addEventListener('click', () => end(entry));

    const inColumn = !!spec.workspace && spec.workspace === store.state.workspace;
    /** @type {DialogShell} */
    const shell = {
      name, root, title, body, inColumn,
      showError(message) {
        error.textContent = message;
        error.hidden = !message;
      },
      close: () => end(entry),
    };
    /** @type {Entry} */
    const entry = { shell, cleanup: null };
    root.addEventListener('close', () => finish(entry));

    if (inColumn) {
      root.classList.add('in-column');
      column.append(root);
      root.show();
      // The panel opens at the top of its workspace, the heading clear of the top bar, wherever
      // the results had been scrolled to.
      column.closest('main')?.scrollTo({ top: 0 });
    } else {
      doc.body.append(root);
      root.showModal();
    }
    stack.push(entry);
    entry.cleanup = spec.render?.(shell, data) || null;
    announce();
    return shell;
  }


  /** Closes a dialog; its "close" event (or this call, when it was not open) finishes it. @param {Entry} entry */
  function end(entry) {
    if (entry.shell.root.open) entry.shell.root.close();
    else finish(entry);
  }

  /** @param {Entry} entry */
  function finish(entry) {
    const at = stack.indexOf(entry);
    if (at < 0) return;
    stack.splice(at, 1);
    entry.shell.root.remove();
    entry.cleanup?.();
    announce();
  }

  // A panel in the column is no modal window, which the browser closes on Escape: the page does,
  // when the panel is the topmost dialog and nothing before (a menu, a list) took the key.
  keyboard.on('dialog', (event) => {
    const top = stack[stack.length - 1];
    if (event.key !== 'Escape' || !top?.shell.inColumn) return false;
    event.preventDefault();
    end(top);
    return true;
  });

  /** Closes the named dialog, else the topmost one. @param {string} [name] */
  function close(name) {
    const entry = name ? stack.find((e) => e.shell.name === name) : stack[stack.length - 1];
    if (entry) end(entry);
  }

  return {
    /** Makes a dialog known by name. @param {string} name @param {DialogSpec} spec */
    register(name, spec) {
      if (specs.has(name)) throw new Error(`A dialog is registered as "${name}" already.`);
      specs.set(name, spec);
    },
    open,
    close,
    /** Closes every open dialog, topmost first. */
    closeAll() {
      while (stack.length) end(stack[stack.length - 1]);
    },
    active,
    /** Whether a workspace's dialog shows in the main column. */
    inColumn() {
      return stack.some((entry) => entry.shell.inColumn);
    },
    /** The shell of an open dialog, or null. @param {string} name */
    shell(name) {
      return stack.find((e) => e.shell.name === name)?.shell ?? null;
    },
    /** The open modal dialogs, lowest first (the preview surface counts only pictures inside the top one). */
    modals() {
      return stack.filter((e) => !e.shell.inColumn).map((e) => e.shell.root);
    },
  };
}

/** @typedef {ReturnType<typeof createDialogs>} Dialogs */
