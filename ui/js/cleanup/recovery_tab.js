// Recoverable removals: the operations that moved copies into recovery or back, their recovery
// copies, and restoring them; reloads every 2000 ms while one is queued or applying.

import { el } from '../core/dom.js';
import { createPoller, pending, operationKind } from './rules.js';
import { press } from './button_request.js';
import { formatDate } from '../model/format.js';

export const RESTORE_QUEUED = 'Restore queued. Existing files will not be overwritten.';

/**
 * @param {HTMLElement} panel
 * @param {import('./duplicates.js').TabContext} ctx
 * @returns {import('./duplicates.js').Tab}
 */
export function mountRecoveryTab(panel, ctx) {
  const { doc, vault } = ctx;
  let live = true;
  if (!ctx.can('cleanUp')) {
    panel.append(el(doc, 'p', { className: 'muted', text: 'Recoverable removals are managed by administrators.' }));
    return { stop() { live = false; } };
  }
  const list = el(doc, 'div', { className: 'dup-list' });
  const note = el(doc, 'p', { className: 'muted dup-progress', attrs: { 'aria-live': 'polite' } });
  /** @type {Map<string, HTMLElement>} open recovery-copy lists, kept across reloads */
  const opened = new Map();
  const poller = createPoller(() => load());
  panel.append(note, list);

  async function load() {
    try {
      const operations = await vault.duplicateOperations();
      if (!live) return;
      const waiting = operations.some((op) => pending(op.state));
      note.textContent = operations.length === 0 ? 'Nothing has been moved into recovery.'
        : waiting ? 'Work in progress; this list reloads every 2 seconds.' : '';
      list.replaceChildren(...operations.map(operationView));
      poller.again(waiting);
    } catch (error) {
      if (!live) return;
      ctx.showError(error instanceof Error ? error.message : String(error));
      poller.again(false);
    }
  }

  /** @param {import('../vault/vault_duplicates.js').Operation} op */
  function operationView(op) {
    const article = el(doc, 'article', { className: 'dup-operation', data: { operation: op.id, state: op.state } },
      el(doc, 'h3', { className: 'dup-heading', text: `${operationKind(op.kind)} · ${op.state}` }),
      el(doc, 'p', { className: 'muted', text: `${op.selected} selected · ${op.actor} · ${formatDate(op.created)}` }),
      op.error ? el(doc, 'p', { className: 'dup-op-error', text: op.error }) : null);
    if (op.kind === 'restore' || op.copies.length === 0) {
      if (op.kind === 'restore' && op.copies.length) article.append(copyList(op.copies, 'back'));
      return article;
    }
    const copies = el(doc, 'div', { className: 'dup-copies' });
    const known = opened.get(op.id);
    if (known) copies.append(known);
    const view = el(doc, 'button', { type: 'button', text: `View ${op.copies.length} recovery copies` });
    view.addEventListener('click', () => press(view, ctx.showError, async () => {
      const listed = copyList(await vault.recoveryCopies(op.id), 'away');
      if (!live) return;
      opened.set(op.id, listed);
      copies.replaceChildren(listed);
      view.disabled = false;
    }));
    const actions = el(doc, 'div', { className: 'dup-actions' }, view);
    if (!pending(op.state) && op.copies.some((c) => c.state === 'in recovery')) {
      const restore = el(doc, 'button', { type: 'button', text: 'Restore original paths' });
      restore.addEventListener('click', () => press(restore, ctx.showError, async () => {
        await vault.restoreCopies(op.id);
        if (!live) return;
        ctx.toast(RESTORE_QUEUED);
        opened.delete(op.id);
        await load();
      }));
      actions.append(restore);
    }
    article.append(actions, copies);
    return article;
  }

  /**
   * Each copy's original path and its recovery path, the arrow pointing the way the copy last
   * went: into recovery (away), or from recovery back to its path (back: a restore, or a removed
   * copy that has since been restored).
   * @param {import('../vault/vault_duplicates.js').RecoveryCopy[]} copies
   * @param {'away' | 'back'} way
   */
  function copyList(copies, way) {
    return el(doc, 'ul', { className: 'dup-files' }, ...copies.map((c) => {
      const arrow = way === 'back' || c.state === 'restored' ? '←' : '→';
      return el(doc, 'li', { className: 'dup-file' },
        el(doc, 'span', { className: 'dup-path', text: c.path }),
        el(doc, 'span', { className: 'muted', text: [c.recoveryPath ? `${arrow} ${c.recoveryPath}` : '', c.state, c.note].filter(Boolean).join(' · ') }));
    }));
  }

  load();
  return { stop() { live = false; poller.stop(); } };
}
