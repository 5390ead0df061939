// The command table: every command of events.js has at most one owner, named when main.js wires
// it. Controls that invoke a command carry `data-command` and stay hidden while it has no owner,
// so a feature that is not built yet offers nothing that would do nothing.

import { COMMANDS } from './events.js';

/** @typedef {import('./events.js').Commands} Commands */
/** @typedef {keyof Commands} CommandName */

/** Commands that take no arguments; a `data-command` button invokes them when pressed. */
const BUTTON_COMMANDS = new Set(['openBasket', 'openDuplicates', 'openVocabulary', 'openSavedSearches',
  'openStudioStatus', 'openAccess', 'openSettings']);

export function createCommands() {
  /** @type {Map<string, {owner: string, run: Function}>} */
  const owners = new Map();
  /** @type {Set<() => void>} */
  const watchers = new Set();

  const commands = /** @type {Commands} */ (Object.fromEntries(COMMANDS.map((name) => [name,
    (/** @type {any[]} */ ...args) => {
      const entry = owners.get(name);
      if (!entry) throw new Error(`No feature owns the command "${name}".`);
      return entry.run(...args);
    }])));

  return {
    commands,

    /**
     * Makes a feature the owner of the commands it returned.
     * @param {string} owner the feature's name, for messages and tests
     * @param {Partial<Commands>} part
     */
    own(owner, part) {
      for (const [name, run] of Object.entries(part)) {
        if (!COMMANDS.includes(/** @type {CommandName} */ (name))) throw new Error(`"${name}" is not a declared command.`);
        if (typeof run !== 'function') throw new Error(`${owner} gave no function for "${name}".`);
        const known = owners.get(name);
        if (known) throw new Error(`"${name}" is owned by ${known.owner}; ${owner} cannot own it too.`);
        owners.set(name, { owner, run });
      }
      for (const watcher of watchers) watcher();
    },

    /** Whether a command has an owner. @param {string} name */
    owned(name) {
      return owners.has(name);
    },

    /** The owner of every command, or null where there is none yet. */
    table() {
      return Object.fromEntries(COMMANDS.map((name) => [name, owners.get(name)?.owner ?? null]));
    },

    /** Calls `watch` whenever owners are added. @param {() => void} watch */
    onOwnersChanged(watch) {
      watchers.add(watch);
      return () => watchers.delete(watch);
    },
  };
}

/** @typedef {ReturnType<typeof createCommands>} CommandTable */

/**
 * Presses of `data-command` buttons under `root` invoke their command (for the commands that take
 * no arguments; the others are invoked by the module that owns the control). A workspace button
 * names its command only to be offered while it has an owner: choosing the workspace runs it.
 * @param {HTMLElement} root
 * @param {Commands} commands
 */
export function mountCommandButtons(root, commands) {
  root.addEventListener('click', (event) => {
    const button = /** @type {HTMLElement | null} */ (/** @type {Element} */ (event.target).closest('[data-command]'));
    const name = button?.dataset.command || '';
    if (!button || !BUTTON_COMMANDS.has(name) || /** @type {HTMLButtonElement} */ (button).disabled
      || button.hasAttribute('data-workspace')) return;
    /** @type {() => void} */ (commands[/** @type {CommandName} */ (name)])();
  });
}
