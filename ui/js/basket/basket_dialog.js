// The export basket dialog, which is also the Deliver workspace: the basket's items, the
// selection check, delivery settings and buttons, named selections and the export jobs, which
// refresh every two seconds while one of them is still under way.

import { copyText } from '../core/desktop.js';
import { el, rerender } from '../core/dom.js';
import { EVENTS } from '../core/events.js';
import { formatDate } from '../model/format.js';
import {
  exportLimits, needsReview, checkLine, pathsText, jobLine, megabytes, anyPending, jobActions, plural,
  importLabel, clampTarget, defaultSettings, PREVIEW_FORMATS, LONGEST_EDGES, TARGET_MB, ZIP_LIMIT, PDF_LIMIT,
  REFRESH_MS, RECEIPT_TITLE, UNAVAILABLE_TITLE, pdfRefusal, finishedMessage,
} from './basket_rules.js';
import { drawSelections, selectionActions } from './selections.js';

/** @typedef {import('../vault/vault.js').ExportJob} ExportJob */
/** @typedef {import('../vault/vault.js').CheckedRecord} CheckedRecord */
/** @typedef {import('../vault/vault.js').NamedSelection} NamedSelection */

/**
 * @param {object} deps
 * @param {import('../core/dialogs.js').Dialogs} deps.dialogs
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('./basket.js').Basket} deps.basket
 * @param {(fn: () => void, ms: number) => unknown} [deps.later] the refresh timer (tests)
 */
export function mountBasketDialog({ dialogs, store, vault, toast, basket, later = setTimeout }) {
  const settings = defaultSettings();
  const actions = selectionActions({ vault, toast, basket });
  let showArchived = false;
  let selectionName = '';

  dialogs.register('basket', { title: 'Export basket', workspace: 'deliver', className: 'basket-dialog', render });
  // A job that finishes is announced wherever the person is in the page.
  store.on(EVENTS.jobFinished, (job) => toast(finishedMessage(job), job.state === 'failed'));

  /** @param {import('../core/dialogs.js').DialogShell} shell */
  function render(shell) {
    const doc = shell.root.ownerDocument;
    let open = true;
    /** @type {ExportJob[]} */
    let jobs = [];
    /** @type {NamedSelection[]} */
    let selections = [];
    /** @type {CheckedRecord[]} */
    let checks = [];
    let creating = false;
    let timer = false;

    const parts = {
      items: el(doc, 'section', { className: 'basket-items', attrs: { 'aria-label': 'Basket items' } }),
      check: el(doc, 'section', { className: 'basket-check', attrs: { 'aria-label': 'Selection check' } }),
      deliver: el(doc, 'section', { className: 'basket-deliver', attrs: { 'aria-label': 'Delivery' } }),
      selections: el(doc, 'section', { className: 'basket-selections', attrs: { 'aria-label': 'Named selections' } }),
      jobs: el(doc, 'section', { className: 'basket-jobs', attrs: { 'aria-label': 'Exports' } }),
    };
    shell.body.replaceChildren(el(doc, 'p', { className: 'muted basket-loading', text: 'Loading your basket…' }));

    /** Everything, after the basket's pending saves. */
    async function load() {
      await basket.reload();
      const ids = basket.ids();
      const [jobsAnswer, selectionsAnswer, checkAnswer] = await Promise.allSettled([
        vault.exports(), vault.selections(), ids.length ? vault.preflight(ids.slice(0, ZIP_LIMIT.max)) : Promise.resolve([]),
      ]);
      if (!open) return;
      const failures = [];
      if (jobsAnswer.status === 'fulfilled') jobs = jobsAnswer.value; else failures.push(jobsAnswer.reason.message);
      if (selectionsAnswer.status === 'fulfilled') selections = selectionsAnswer.value; else failures.push(selectionsAnswer.reason.message);
      if (checkAnswer.status === 'fulfilled') checks = checkAnswer.value; else failures.push(checkAnswer.reason.message);
      shell.showError(failures.join(' '));
      shell.body.replaceChildren(parts.items, parts.check, parts.deliver, parts.selections, parts.jobs);
      drawAll();
      schedule();
    }

    function drawAll() {
      drawItems();
      drawCheck();
      drawDeliver();
      drawNamed();
      drawJobs();
    }

    function drawItems() {
      const list = basket.list();
      const old = basket.oldBasket();
      rerender(parts.items, [
        el(doc, 'div', { className: 'row basket-head' },
          el(doc, 'h3', { className: 'basket-count', text: `${plural(list.length, 'image')} in your basket` }),
          old.length ? el(doc, 'button', { type: 'button', className: 'button', text: importLabel(old.length),
            on: { click: () => basket.importOld() } }) : null,
          el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Clear basket', focusKey: 'clear',
            attrs: list.length ? {} : { disabled: '' }, on: { click: () => basket.clear() } })),
        list.length
          ? el(doc, 'ol', { className: 'basket-list' }, ...list.map((item) => el(doc, 'li', { data: { id: item.id } },
            el(doc, 'span', { className: 'basket-title', text: item.title || UNAVAILABLE_TITLE }),
            el(doc, 'button', { type: 'button', className: 'icon-button', text: '✕', focusKey: `remove-${item.id}`,
              attrs: { 'aria-label': `Remove ${item.title || UNAVAILABLE_TITLE} from the basket` },
              on: { click: () => basket.remove(item.id) } }))))
          : el(doc, 'p', { className: 'muted', text: 'Your basket is empty. Select images and choose “Add to basket”.' }),
      ]);
    }

    function drawCheck() {
      const titles = new Map(basket.list().map((i) => [i.id, i.title]));
      const flagged = checks.filter(needsReview).length;
      const copy = el(doc, 'button', { type: 'button', className: 'button', text: 'Copy original paths as text',
        attrs: checks.length ? {} : { disabled: '' } });
      copy.addEventListener('click', async () => {
        try {
          await copyText(pathsText(checks));
          toast('Original paths copied as text.');
        } catch {
          toast('Clipboard access was unavailable.', true);
        }
      });
      rerender(parts.check, [
        el(doc, 'h3', { text: `Selection check · ${plural(flagged, 'record')} ${flagged === 1 ? 'needs' : 'need'} review` }),
        el(doc, 'ul', { className: 'check-lines' }, ...checks.map((record) => el(doc, 'li', {
          className: needsReview(record) ? 'flagged' : '', text: checkLine(record, titles.get(record.id) || '') }))),
        copy,
      ]);
    }

    function drawDeliver() {
      const n = basket.size();
      const limits = exportLimits(n);
      const format = el(doc, 'select', { focusKey: 'format', attrs: { id: 'export-format' } },
        ...PREVIEW_FORMATS.map((f) => el(doc, 'option', { text: f.toUpperCase(), attrs: { value: f } })));
      format.value = settings.format;
      format.addEventListener('change', () => { settings.format = format.value; });
      const edge = el(doc, 'select', { focusKey: 'edge', attrs: { id: 'export-edge' } },
        ...LONGEST_EDGES.map((e) => el(doc, 'option', { text: `${e} px`, attrs: { value: String(e) } })));
      edge.value = String(settings.longestEdge);
      edge.addEventListener('change', () => { settings.longestEdge = Number(edge.value); });
      const target = el(doc, 'input', { type: 'number', focusKey: 'target', attrs: {
        id: 'export-target', min: String(TARGET_MB.min), max: String(TARGET_MB.max), step: String(TARGET_MB.step) } });
      target.value = String(settings.targetMb);
      target.addEventListener('change', () => {
        settings.targetMb = clampTarget(target.value);
        target.value = String(settings.targetMb);
      });
      const sheet = el(doc, 'input', { type: 'checkbox', focusKey: 'sheet', attrs: { id: 'export-sheet' } });
      sheet.checked = settings.contactSheet;
      sheet.addEventListener('change', () => { settings.contactSheet = sheet.checked; });

      /** @param {string} text @param {string} mode @param {boolean} allowed @param {{min: number, max: number}} limit */
      const createButton = (text, mode, allowed, limit) => el(doc, 'button', {
        type: 'button', className: 'button primary', text, focusKey: `create-${mode}`,
        attrs: { ...(allowed && !creating ? {} : { disabled: '' }), title: `For ${limit.min} to ${limit.max} images.` },
        on: { click: () => create(mode) },
      });
      rerender(parts.deliver, [
        el(doc, 'h3', { text: 'Deliver' }),
        el(doc, 'div', { className: 'export-settings' },
          el(doc, 'label', { className: 'field', attrs: { for: 'export-format' } }, el(doc, 'span', { text: 'Preview format' }), format),
          el(doc, 'label', { className: 'field', attrs: { for: 'export-edge' } }, el(doc, 'span', { text: 'Longest edge' }), edge),
          el(doc, 'label', { className: 'field', attrs: { for: 'export-target' } }, el(doc, 'span', { text: 'Target MB per image' }), target),
          el(doc, 'label', { className: 'check', attrs: { for: 'export-sheet' } }, sheet, ' ', el(doc, 'span', { text: 'Contact sheet' }))),
        el(doc, 'div', { className: 'row export-buttons' },
          createButton('Create preview ZIP', 'preview', limits.zip, ZIP_LIMIT),
          createButton('Create originals ZIP', 'original', limits.zip, ZIP_LIMIT),
          createButton('Optimize PDFs into ZIP', 'pdf', limits.pdf, PDF_LIMIT)),
      ]);
    }

    /** @param {string} mode */
    async function create(mode) {
      // Nothing to optimize is said before anything is built.
      const refusal = mode === 'pdf' ? pdfRefusal(basket.ids(), checks) : '';
      shell.showError(refusal);
      if (refusal) return;
      creating = true;
      drawDeliver();
      try {
        const job = await vault.createExport({
          ids: basket.ids(), mode, contactSheet: settings.contactSheet,
          options: { format: settings.format, longestEdge: settings.longestEdge, targetMb: settings.targetMb },
        });
        toast('Export queued. You can keep browsing.');
        shell.showError('');
        store.emit(EVENTS.jobsChanged);
        await refreshJobs();
        // The new job, with its progress, comes into view below the delivery settings.
        const item = [...parts.jobs.querySelectorAll('.job')].find((li) => /** @type {HTMLElement} */ (li).dataset.job === job.id);
        item?.scrollIntoView({ block: 'nearest' });
      } catch (err) {
        shell.showError(/** @type {Error} */ (err).message);
      } finally {
        creating = false;
        if (open) drawDeliver();
      }
    }

    function drawNamed() {
      const name = el(doc, 'input', { focusKey: 'selection-name', attrs: { maxlength: '100', 'aria-label': 'Selection name',
        placeholder: 'Name this basket', value: selectionName } });
      name.addEventListener('input', () => { selectionName = name.value; });
      const form = el(doc, 'form', { className: 'row' }, name,
        el(doc, 'button', { type: 'submit', className: 'button', text: 'Save as selection', focusKey: 'save-selection',
          attrs: basket.size() ? {} : { disabled: '' } }));
      form.addEventListener('submit', async (event) => {
        event.preventDefault();
        try {
          selections = await actions.save(name.value, basket.ids());
          selectionName = '';
          toast(`Selection saved: ${name.value.trim()}`);
          drawNamed();
        } catch (err) {
          shell.showError(/** @type {Error} */ (err).message);
        }
      });
      const list = el(doc, 'div', { className: 'selection-list' });
      drawSelections(list, {
        selections, showArchived, actions, idPrefix: 'basket',
        onShowArchived: (show) => { showArchived = show; drawNamed(); },
        changed: (next, error) => {
          if (next) selections = next;
          shell.showError(error || '');
          drawNamed();
        },
      });
      rerender(parts.selections, [el(doc, 'h3', { text: 'Named selections' }), form, list]);
    }

    function drawJobs() {
      const studioUser = !!store.state.studio?.enabled;
      rerender(parts.jobs, [
        el(doc, 'h3', { text: jobs.length ? `Exports · ${jobs.length}` : 'Exports' }),
        jobs.length ? el(doc, 'ul', { className: 'job-list' }, ...jobs.map((job) => jobItem(job, studioUser)))
          : el(doc, 'p', { className: 'muted', text: 'No exports yet.' }),
      ]);
    }

    /** @param {ExportJob} job @param {boolean} studioUser */
    function jobItem(job, studioUser) {
      const can = jobActions(job, studioUser);
      /** @param {string} text @param {() => Promise<unknown>} run */
      const action = (text, run) => el(doc, 'button', { type: 'button', className: 'button subtle', text,
        on: { click: async () => {
          try {
            await run();
            shell.showError('');
          } catch (err) {
            shell.showError(/** @type {Error} */ (err).message);
          }
          store.emit(EVENTS.jobsChanged);
          await refreshJobs();
        } } });
      const receipt = job.receipt && el(doc, 'details', { className: 'receipt' },
        el(doc, 'summary', { text: RECEIPT_TITLE }),
        el(doc, 'ul', {}, ...job.receipt.files.map((f) => el(doc, 'li', { text: [
          f.name, megabytes(f.bytes),
          f.exportDimensions.width && f.exportDimensions.height ? `${f.exportDimensions.width} × ${f.exportDimensions.height}` : '',
          f.pdfOptimization ? `PDF ${f.pdfOptimization.status}` : '',
          f.metadataVersion !== null ? `record v${f.metadataVersion}` : '',
          `source ${f.sourceFileId}`, `SHA-256 ${f.sha256}`,
        ].filter(Boolean).join(' · ') }))));
      return el(doc, 'li', { className: `job job-${job.state}`, data: { job: job.id, state: job.state } },
        el(doc, 'p', { className: 'job-line', text: jobLine(job) }),
        job.state === 'building' ? el(doc, 'progress', { attrs: { max: '1', value: String(job.progress), 'aria-label': 'Export progress' } }) : null,
        el(doc, 'p', { className: 'muted job-times', text: `Created ${formatDate(job.created)} · expires ${formatDate(job.expires)}${job.zipBytes ? ` · ZIP ${megabytes(job.zipBytes)}` : ''}` }),
        job.error ? el(doc, 'p', { className: 'job-error', text: job.error }) : null,
        receipt,
        el(doc, 'div', { className: 'row job-actions' },
          can.cancel ? action('Cancel export', () => vault.cancelExport(job.id)) : null,
          can.download ? el(doc, 'a', { className: 'button primary', text: 'Download ZIP', attrs: { href: job.url, download: '' } }) : null,
          can.open ? action('Open staging folder', () => vault.openExportFolder(job.id)) : null,
          can.remove ? action('Delete staging now', () => vault.removeExport(job.id)) : null));
    }

    async function refreshJobs() {
      try {
        jobs = await vault.exports();
      } catch (err) {
        shell.showError(/** @type {Error} */ (err).message);
      }
      if (!open) return;
      drawJobs();
      schedule();
    }

    /** While a job is under way, look again in two seconds; not while a field is being used. */
    function schedule() {
      if (timer || !open || !anyPending(jobs)) return;
      timer = true;
      later(function tick() {
        if (!open) return;
        const active = doc.activeElement;
        if (active && shell.root.contains(active) && active.matches('input, select, textarea')) {
          later(tick, REFRESH_MS);
          return;
        }
        timer = false;
        refreshJobs();
      }, REFRESH_MS);
    }

    const stopWatching = basket.watch(() => {
      if (!open || !shell.body.contains(parts.items)) return;
      drawItems();
      drawDeliver();
      drawNamed();
      // The check follows the basket's membership.
      const ids = basket.ids().slice(0, ZIP_LIMIT.max);
      if (ids.join() !== checks.map((c) => c.id).join()) {
        (ids.length ? vault.preflight(ids) : Promise.resolve([])).then((next) => {
          checks = next;
          if (open) drawCheck();
        }, (err) => shell.showError(err.message));
      }
    });
    load();
    return () => {
      open = false;
      stopWatching();
    };
  }

  return {
    /** Opens the basket (inside the main column while the Deliver workspace is current). */
    open: () => { dialogs.open('basket'); },
  };
}
