// "Studio status": one line of health for everyone; for stewards the preview cache, the processing
// state and its controls; for administrators team access, invitations and the setup (access.js).

import { copyText } from '../core/desktop.js';
import { el } from '../core/dom.js';
import {
  checksumLine, counters, healthLine, inventoryLines, mirrorLine, processingState, serviceLine, sourceFolders,
  standbyLines, NO_ROOTS_TEXT,
} from './studio_rules.js';
import { accessSections } from './access.js';

/** @typedef {import('../vault/vault_admin.js').Operations} Operations */
/** @typedef {import('../vault/vault_admin.js').Warming} Warming */

/**
 * @param {object} deps
 * @param {import('../core/dialogs.js').Dialogs} deps.dialogs
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/roles.js').Can} deps.can
 * @param {() => string} deps.origin the page's origin, for invitation links the server gives as paths
 * @param {(text: string) => Promise<void>} [deps.copy] puts text on the clipboard
 */
export function mountStudioStatus({ dialogs, vault, store, toast, can, origin, copy }) {
  const clipboard = copy || copyText;

  dialogs.register('studio', {
    title: 'Studio status',
    className: 'studio-dialog',
    render(shell, /** @type {{ops: Operations, warming: Warming, focus?: string}} */ { ops, warming, focus }) {
      const doc = shell.root.ownerDocument;
      if (!can('steward')) {
        shell.body.replaceChildren(el(doc, 'p', { className: 'studio-health', text: healthLine(ops) }));
        return;
      }
      let open = true;
      const operations = el(doc, 'div', { className: 'studio-operations' });
      const access = can('administer')
        ? accessSections(doc, { vault, toast, shell, origin, copy: clipboard, studioUser: !!store.state.studio?.enabled })
        : null;
      shell.body.replaceChildren(operations, ...(access ? access.nodes : []));

      /** @param {Operations} now @param {Warming} w */
      function draw(now, w) {
        operations.replaceChildren(...stewardSections(doc, now, w, { act, exportSidecars, studioUser: !!store.state.studio?.enabled }));
      }

      /** Runs an action, then shows the dialog afresh. @param {HTMLButtonElement} button @param {() => Promise<unknown>} run */
      async function step(button, run) {
        button.disabled = true;
        shell.showError('');
        try {
          await run();
          const [now, w] = await Promise.all([vault.operations(), vault.previewsStatus()]);
          if (open) draw(now, w);
        } catch (err) {
          shell.showError(/** @type {Error} */ (err).message);
          button.disabled = false;
        }
      }
      /** @param {'pause' | 'resume' | 'scan' | 'retry' | 'backup'} action @param {HTMLButtonElement} button */
      function act(action, button) {
        step(button, () => vault.operationsAction(action));
      }
      /** @param {HTMLButtonElement} button */
      function exportSidecars(button) {
        step(button, async () => toast(`Sidecars exported for ${await vault.exportSidecars()} assets.`));
      }

      draw(ops, warming);
      access?.load();
      if (focus === 'access') access?.scrollToAccess();
      return () => { open = false; };
    },
  });

  /** Fetches what the dialog shows, then opens it. @param {string} [focus] */
  async function openStatus(focus) {
    try {
      const [ops, warming] = await Promise.all([vault.operations(), vault.previewsStatus()]);
      dialogs.open('studio', { ops, warming, focus });
    } catch (err) {
      toast(/** @type {Error} */ (err).message, true);
    }
  }

  return {
    openStudioStatus() {
      openStatus();
    },
    openAccess() {
      openStatus('access');
    },
  };
}

/**
 * The steward's sections, in order.
 * @param {Document} doc
 * @param {Operations} ops
 * @param {Warming} warming
 * @param {{act: (action: 'pause' | 'resume' | 'scan' | 'retry' | 'backup', button: HTMLButtonElement) => void,
 *   exportSidecars: (button: HTMLButtonElement) => void, studioUser: boolean}} handlers
 */
function stewardSections(doc, ops, warming, { act, exportSidecars, studioUser }) {
  const section = (/** @type {string} */ title, /** @type {string} */ id, /** @type {Node[]} */ ...children) =>
    el(doc, 'section', { className: 'studio-section', attrs: { 'aria-labelledby': id } },
      el(doc, 'h3', { className: 'curation-heading', attrs: { id }, text: title }), ...children);
  const lines = (/** @type {string[]} */ texts, className = 'studio-line') =>
    texts.filter(Boolean).map((text) => el(doc, 'p', { className, text }));

  const standby = section('Preview standby cache', 'studio-standby', ...lines(standbyLines(warming)));
  standby.dataset.storagePaused = String(warming.storagePaused);
  const counterList = el(doc, 'dl', { className: 'studio-counters' }, ...counters(ops).flatMap(([label, value]) => [
    el(doc, 'div', {}, el(doc, 'dt', { text: label }), el(doc, 'dd', { text: String(value) }))]));

  const failures = ops.failures.length
    ? el(doc, 'ul', { className: 'studio-failures' }, ...ops.failures.map((f) => el(doc, 'li', {},
      el(doc, 'code', { text: f.path }), ` · ${f.reason}`)))
    : null;
  const folders = ops.configuredRoots.length
    ? el(doc, 'ul', { className: 'studio-folders' }, ...sourceFolders(ops).map((f) => el(doc, 'li', {},
      el(doc, 'code', { text: f.root }), ` · ${f.state} · ${f.counts}`)))
    : el(doc, 'p', { className: 'muted', text: NO_ROOTS_TEXT });

  const button = (/** @type {string} */ text, /** @type {(b: HTMLButtonElement) => void} */ run) => {
    const b = el(doc, 'button', { type: 'button', className: 'button', text });
    b.addEventListener('click', () => run(b));
    return b;
  };
  const actions = el(doc, 'div', { className: 'row studio-actions' },
    button(`${ops.paused ? 'Resume' : 'Pause'} processing`, (b) => act(ops.paused ? 'resume' : 'pause', b)),
    button('Check folders now', (b) => act('scan', b)),
    button('Retry failed', (b) => act('retry', b)),
    button('Back up catalog now', (b) => act('backup', b)),
    button('Export metadata sidecars', exportSidecars));

  return [
    standby,
    el(doc, 'p', { className: 'studio-service', text: serviceLine(studioUser) }),
    counterList,
    el(doc, 'p', { className: 'studio-state', text: processingState(ops) }),
    ...lines(inventoryLines(ops)),
    section(`Files needing attention (${ops.counts.failed})`, 'studio-failures-title', ...(failures ? [failures] : [])),
    ...lines([mirrorLine(ops), checksumLine(ops)]),
    section('Source folders', 'studio-folders-title', folders),
    actions,
    section('Processing coverage', 'studio-coverage-title',
      el(doc, 'ul', { className: 'studio-coverage' }, ...ops.limitations.map((text) => el(doc, 'li', { text })))),
  ];
}
