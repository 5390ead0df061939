// Permanent purge (administrators): recovery copies chosen one by one, a preview of the exact
// files and the originals that stay, then the typed confirmation and the backup tick; the job
// reloads every 2000 ms until it ends, and its receipt can be downloaded or viewed again later.

import { el } from '../core/dom.js';
import { createPoller, pending, purgePhrase, purgeReady, receiptLine } from './rules.js';
import { press } from './button_request.js';
import { saveJson } from '../core/downloads.js';
import { formatBytes, formatDate } from '../model/format.js';

export const BACKUP_ACKNOWLEDGEMENT = 'I reviewed independent backups and the retained/protected originals.';
export const PROTECTED_NOTE = 'distinct variant, protected master required';
export const SIZES_NOTE = 'Sizes are logical file sizes; they are not the space the purge reclaims on the NAS.';

/** The name a receipt is saved under. @param {string} id */
export const receiptName = (id) => `ZavoVault-purge-${id}.json`;

/**
 * @param {HTMLElement} panel
 * @param {import('./duplicates.js').TabContext} ctx
 * @returns {import('./duplicates.js').Tab}
 */
export function mountPurgeTab(panel, ctx) {
  const { doc, vault } = ctx;
  let live = true;
  /** @type {import('./rules.js').Poller | null} */
  let poller = null;

  const days = el(doc, 'input', { type: 'number', attrs: { id: 'purge-days', min: '1', max: '365', step: '1', value: '30' } });
  const files = el(doc, 'tbody');
  /** @type {Set<string>} */
  const chosen = new Set();
  const previewButton = el(doc, 'button', { type: 'button', text: 'Preview permanent purge' });
  previewButton.disabled = true;
  const job = el(doc, 'section', { className: 'purge-job', attrs: { 'aria-live': 'polite' } });
  const history = el(doc, 'ul', { className: 'dup-files purge-history' });
  panel.append(
    el(doc, 'div', { className: 'dup-controls' },
      el(doc, 'label', { attrs: { for: 'purge-days' }, text: 'Minimum days in recovery' }), days, previewButton),
    el(doc, 'table', { className: 'purge-table' },
      el(doc, 'thead', {}, el(doc, 'tr', {}, ...['', 'Original path', 'Recovery copy', 'SHA-256', 'Size', 'Days'].map((h) => el(doc, 'th', { text: h })))),
      files),
    job,
    el(doc, 'h3', { text: 'Purge history' }), history);

  previewButton.addEventListener('click', () => press(previewButton, ctx.showError, async () => {
    const value = Number(days.value);
    if (!Number.isInteger(value) || value < 1 || value > 365) throw new Error('Minimum days in recovery is a whole number from 1 to 365.');
    const draft = await vault.purgePreview([...chosen], value);
    if (!live) return;
    showJob(draft);
    previewButton.disabled = false;
  }));

  async function load() {
    try {
      const overview = await vault.purgeOverview();
      if (!live) return;
      days.value = String(overview.defaultRetentionDays);
      chosen.clear();
      previewButton.disabled = true;
      files.replaceChildren(...overview.files.map((file) => {
        const tick = el(doc, 'input', { type: 'checkbox', attrs: { 'aria-label': `Purge ${file.path}` }, data: { id: file.id } });
        tick.addEventListener('change', () => {
          if (tick.checked) chosen.add(file.id);
          else chosen.delete(file.id);
          previewButton.disabled = chosen.size === 0;
        });
        return el(doc, 'tr', {},
          el(doc, 'td', {}, tick),
          el(doc, 'td', {}, el(doc, 'span', { className: 'dup-path', text: file.path }),
            file.uniqueVariant ? el(doc, 'span', { className: 'dup-protected', text: ` ${PROTECTED_NOTE}` }) : null),
          el(doc, 'td', { className: 'dup-path', text: file.recoveryPath }),
          el(doc, 'td', { className: 'dup-hash', text: file.hash.slice(0, 12) }),
          el(doc, 'td', { text: formatBytes(file.bytes) }),
          el(doc, 'td', { text: String(file.days) }));
      }));
      if (!overview.files.length) files.append(el(doc, 'tr', {}, el(doc, 'td', { attrs: { colspan: '6' }, className: 'muted', text: 'Recovery holds no files.' })));
      history.replaceChildren(...overview.history.map((past) => {
        const view = el(doc, 'button', { type: 'button', text: 'View receipt' });
        view.addEventListener('click', () => press(view, ctx.showError, async () => {
          const again = await vault.purgeJob(past.id);
          if (!live) return;
          showJob(again);
          view.disabled = false;
        }));
        return el(doc, 'li', { className: 'dup-file' },
          el(doc, 'span', { text: `${past.id} · ${past.state} · ${past.files.length} files · ${formatDate(past.created)}` }), view);
      }));
    } catch (error) {
      if (live) ctx.showError(error instanceof Error ? error.message : String(error));
    }
  }

  /** Shows a job on its own, ending the reload of any other. @param {import('../vault/vault_duplicates.js').PurgeJob} current */
  function showJob(current) {
    poller?.stop();
    poller = null;
    draw(current);
  }

  /** @param {import('../vault/vault_duplicates.js').PurgeJob} current */
  function draw(current) {
    const count = current.files.length;
    const receipt = current.state !== 'draft';
    const rows = current.files.map((file) => el(doc, 'tr', {},
      el(doc, 'td', { className: 'dup-path', text: file.path }),
      el(doc, 'td', { className: 'dup-hash', text: file.hash }),
      el(doc, 'td', { text: formatBytes(file.bytes) }),
      el(doc, 'td', { text: file.uniqueVariant ? 'Verified protected master required' : 'Retained originals rechecked' }),
      receipt ? el(doc, 'td', { className: 'purge-result', text: receiptLine(file) }) : null));
    /** @type {(HTMLElement | null)[]} */
    const parts = [
      el(doc, 'h3', { text: `Purge ${current.id} · ${current.state}` }),
      el(doc, 'p', { text: `${count} ${count === 1 ? 'file' : 'files'} · at least ${current.days} days in recovery` }),
      el(doc, 'table', { className: 'purge-table' },
        el(doc, 'thead', {}, el(doc, 'tr', {}, ...['Recovery file', 'SHA-256', 'Size', 'Protection', receipt ? 'Result' : '']
          .filter(Boolean).map((h) => el(doc, 'th', { text: h })))),
        el(doc, 'tbody', {}, ...rows)),
      el(doc, 'h4', { text: 'Retained or protected originals' }),
      el(doc, 'ul', { className: 'dup-files' }, ...current.keepers.map((k) => el(doc, 'li', { className: 'dup-file' },
        el(doc, 'span', { className: 'dup-path', text: k.path }), el(doc, 'span', { className: 'dup-hash', text: k.hash })))),
      el(doc, 'p', { className: 'muted', text: SIZES_NOTE }),
      current.error ? el(doc, 'p', { className: 'dup-op-error', text: current.error }) : null,
    ];
    if (current.state === 'draft') {
      const phrase = purgePhrase(count);
      const backup = el(doc, 'input', { type: 'checkbox' });
      const typed = el(doc, 'input', { type: 'text', attrs: { id: 'purge-phrase', autocomplete: 'off', spellcheck: 'false' } });
      const apply = el(doc, 'button', { type: 'button', className: 'danger', text: 'Purge permanently' });
      const update = () => { apply.disabled = !purgeReady(current, backup.checked, typed.value); };
      backup.addEventListener('change', update);
      typed.addEventListener('input', update);
      update();
      apply.addEventListener('click', () => press(apply, ctx.showError, async () => {
        const started = await vault.purgeApply({ id: current.id, confirmation: typed.value, backupReviewed: backup.checked });
        if (live) follow(started);
      }));
      parts.push(
        el(doc, 'label', { className: 'choice' }, backup, ` ${BACKUP_ACKNOWLEDGEMENT}`),
        el(doc, 'label', { attrs: { for: 'purge-phrase' }, text: `Type ${phrase} to confirm` }), typed, apply);
    } else if (!pending(current.state)) {
      const download = el(doc, 'button', { type: 'button', text: 'Download receipt' });
      download.addEventListener('click', () => press(download, ctx.showError, async () => {
        await saveJson(doc, current.raw, receiptName(current.id));
        download.disabled = false;
      }));
      parts.push(download);
    }
    job.replaceChildren(...parts.filter((p) => p !== null));
  }

  /** Shows a started job and reloads it until it ends. @param {import('../vault/vault_duplicates.js').PurgeJob} started */
  function follow(started) {
    showJob(started);
    const poll = createPoller(async () => {
      try {
        const now = await vault.purgeJob(started.id);
        if (!live || poll.stopped) return;
        draw(now);
        if (pending(now.state)) poll.again(true);
        else load();
      } catch (error) {
        if (live && !poll.stopped) ctx.showError(error instanceof Error ? error.message : String(error));
      }
    });
    poller = poll;
    poll.again(pending(started.state));
    if (!pending(started.state)) load();
  }

  load();
  return { stop() { live = false; poller?.stop(); } };
}
