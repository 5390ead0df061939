// The "Duplicate review" dialog: its tabs, which tab shows, and the end of each tab's work when
// another is chosen or the dialog closes (no reload keeps running behind a closed tab).

import { el } from '../core/dom.js';
import { rovingTarget } from '../core/roving.js';
import { mountExactTab } from './exact_tab.js';
import { mountNearTab } from './near_tab.js';
import { mountRecoveryTab } from './recovery_tab.js';
import { mountRelinkTab } from './relink_tab.js';
import { mountPurgeTab } from './purge_tab.js';

/**
 * @typedef {'exact' | 'near' | 'recovery' | 'relink' | 'purge'} TabName
 *
 * @typedef {object} TabContext what every tab is given
 * @property {Document} doc
 * @property {import('../vault/vault.js').Vault} vault
 * @property {import('../core/toast.js').Toast} toast
 * @property {import('../core/events.js').Commands} commands
 * @property {import('../core/roles.js').Can} can
 * @property {(message: string) => void} showError the dialog's error line
 * @property {(tab: TabName) => void} show switches to another tab
 * @property {{exact: {minimum: number, scope: string, offset: number, keep: 1 | 2}, near: {offset: number, reviewed: boolean}}} state
 *   what the tabs keep while the dialog stays open
 *
 * @typedef {{stop: () => void}} Tab a mounted tab; `stop` ends its requests and reloads
 */

/** @type {{name: TabName, label: string, admin?: boolean, mount: (panel: HTMLElement, ctx: TabContext) => Tab}[]} */
const TABS = [
  { name: 'exact', label: 'Exact duplicates', mount: mountExactTab },
  { name: 'near', label: 'Near duplicates', mount: mountNearTab },
  { name: 'recovery', label: 'Recoverable removals', mount: mountRecoveryTab },
  { name: 'relink', label: 'Reconnect missing sources', mount: mountRelinkTab },
  { name: 'purge', label: 'Permanent purge', admin: true, mount: mountPurgeTab },
];

/**
 * @param {object} deps
 * @param {import('../core/dialogs.js').Dialogs} deps.dialogs
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {import('../core/roles.js').Can} deps.can
 * @param {import('../core/store.js').Store} deps.store
 * @param {(workspace: string) => void} deps.choose marks a workspace
 */
export function mountDuplicates({ dialogs, vault, toast, commands, can, store, choose }) {
  dialogs.register('duplicates', { title: 'Duplicate review', workspace: 'clean', className: 'duplicates-dialog', render });

  /** @param {import('../core/dialogs.js').DialogShell} shell */
  function render(shell) {
    const doc = shell.root.ownerDocument;
    const tabs = TABS.filter((tab) => !tab.admin || can('cleanUp'));
    const panel = el(doc, 'div', { className: 'dup-panel', attrs: { role: 'tabpanel', id: 'duplicates-panel' } });
    const buttons = tabs.map((tab) => el(doc, 'button', {
      type: 'button', className: 'tab', text: tab.label,
      attrs: { role: 'tab', id: `duplicates-tab-${tab.name}`, 'aria-selected': 'false', 'aria-controls': 'duplicates-panel' },
      data: { tab: tab.name },
      on: { click: () => show(tab.name) },
    }));
    // The tab list is one stop for Tab; the arrows, Home and End choose among its tabs.
    const onTabKey = (/** @type {KeyboardEvent} */ event) => {
      const target = rovingTarget(buttons, /** @type {HTMLButtonElement} */ (event.currentTarget), event.key, 'horizontal');
      if (!target) return;
      event.preventDefault();
      show(/** @type {TabName} */ (target.dataset.tab));
      target.focus();
    };
    for (const button of buttons) button.addEventListener('keydown', onTabKey);
    /** @type {Tab | null} */
    let current = null;
    /** @type {TabContext} */
    const ctx = {
      doc, vault, toast, commands, can, showError: shell.showError, show,
      state: { exact: { minimum: 3, scope: 'visual', offset: 0, keep: 2 }, near: { offset: 0, reviewed: false } },
    };

    /** @param {TabName} name */
    function show(name) {
      const tab = tabs.find((t) => t.name === name) || tabs[0];
      current?.stop();
      shell.showError('');
      for (const button of buttons) {
        const selected = button.dataset.tab === tab.name;
        button.setAttribute('aria-selected', String(selected));
        button.tabIndex = selected ? 0 : -1;
      }
      panel.dataset.tab = tab.name;
      panel.setAttribute('aria-labelledby', `duplicates-tab-${tab.name}`);
      panel.replaceChildren();
      current = tab.mount(panel, ctx);
    }

    shell.body.append(el(doc, 'div', { className: 'tabs', attrs: { role: 'tablist', 'aria-label': 'Duplicate review' } }, ...buttons), panel);
    show('exact');
    return () => current?.stop();
  }

  return {
    // Wherever it is opened from, duplicate review is the Clean up workspace's panel.
    openDuplicates: () => {
      if (store.state.workspace === 'clean') dialogs.open('duplicates');
      else choose('clean');
    },
  };
}
