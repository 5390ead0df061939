// The image record: describing one artwork with the studio's canonical vocabulary, with local
// drafts, suggestions that add only existing terms, and the term form for new terms.

import { el } from '../core/dom.js';
import { createPreviewPicture, previewFrame } from '../previews/picture.js';
import { ENUMS, displayValue } from '../model/fields.js';
import { desktopFile } from '../model/asset_facts.js';
import { fileActionButtons, RECORD_NO_DESKTOP } from '../shell/file_action.js';
import {
  RECORD_SECTIONS, sectionTitle, termsByField, addBoxOffer, narrowTerms, filterSections, termKey,
} from '../model/vocabulary.js';
import { draftKey, draftOffer, createDrafts, DRAFT_DELAY_MS, RESTORE_PROMPT, STALE_PROMPT } from './drafts.js';
import {
  recordState, withDraft, buildRecordChange, pendingEntryProblem, recordShortcut, parseCount, ORIGINS, SAVED_MESSAGE, END_MESSAGE,
} from './record_change.js';
import { mountTermForm } from './term_form.js';

/** @typedef {import('../vault/vault.js').Asset} Asset */

/** What a role that may not tag reads above a record it cannot change. */
export const READ_ONLY_NOTE = 'You can read this record. Describing and tagging images needs a contributor, reviewer or librarian role.';
/** @typedef {import('../model/vocabulary.js').Term} Term */

/**
 * @param {object} deps
 * @param {import('../core/dialogs.js').Dialogs} deps.dialogs
 * @param {import('../core/keyboard.js').Keyboard} deps.keyboard
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {import('../core/roles.js').Can} deps.can
 * @param {() => import('../shell/file_action.js').Bridge | null} deps.bridge
 * @param {Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null} [deps.storage]
 * @param {Window} [deps.win] where leaving the page is noticed
 * @returns {{openRecord: (id: string) => void}}
 */
export function mountRecord({ dialogs, keyboard, store, vault, toast, commands, can, bridge, storage = safeLocalStorage(), win = window }) {
  const drafts = createDrafts(storage);
  const termForm = mountTermForm({ dialogs, vault, openVocabulary: (id) => commands.openVocabulary(id) });
  /** @type {(() => void) | null} saves the open record's draft at once */
  let flushDraft = null;
  win.addEventListener('pagehide', () => flushDraft?.());

  dialogs.register('record', {
    title: 'Image record',
    workspace: 'tag',
    className: 'record-dialog',
    render(shell, /** @type {{asset: Asset, terms: Term[]}} */ { asset, terms: loadedTerms }) {
      const doc = shell.root.ownerDocument;
      const key = draftKey(store.state.user?.id, asset.id);
      // A role that may not tag reads the record: every choice shows, none can be changed.
      const editable = can('tag');
      let byField = termsByField(loadedTerms);
      let state = recordState(asset);
      /** @type {Record<string, string>} */
      let typed = {};
      let changed = false;
      /** @type {ReturnType<typeof setTimeout> | undefined} */
      let draftTimer;

      shell.title.textContent = asset.metadata.title || 'Untitled';

      function saveDraft() {
        clearTimeout(draftTimer);
        if (!changed) return;
        drafts.write(key, {
          version: asset.version, at: new Date().toISOString(), values: state.values, typed, counts: state.counts,
          reviewedFields: state.reviewedFields, origin: state.origin, kind: state.kind, summary: state.summary,
        });
      }
      function markChanged() {
        changed = true;
        clearTimeout(draftTimer);
        draftTimer = setTimeout(saveDraft, DRAFT_DELAY_MS);
      }
      flushDraft = saveDraft;

      // Header: picture, desktop actions, suggestions, draft notice.
      const file = desktopFile(asset);
      const pictureFrame = previewFrame(el(doc, 'div', { className: 'record-picture frame skeleton' }));
      const img = createPreviewPicture(doc, { thumbnail: asset.media.thumbnail, preview: asset.media.preview,
        cached: asset.media.thumbnailCached, bytes: file?.bytes || 0 }, { alt: asset.metadata.title, eager: true });
      if (img) pictureFrame.append(img);
      const actions = fileActionButtons(doc, {
        path: file?.path || '', openDisabled: !!file?.quarantinePath, bridge, noDesktopMessage: RECORD_NO_DESKTOP,
        onError: (message) => toast(message, true),
      });
      const notice = el(doc, 'div', { className: 'record-notice', hidden: true, attrs: { role: 'status' } });
      const status = el(doc, 'p', { className: 'record-status', attrs: { role: 'status' } });
      const suggestions = el(doc, 'div', { className: 'record-suggestions' },
        ...asset.suggestions.filter((s) => RECORD_SECTIONS.some(([f]) => f === s.field)).map((s) => el(doc, 'button', {
          type: 'button', className: 'chip suggestion', text: `+ ${sectionTitle(s.field)}: ${s.value}`,
          attrs: { title: 'AI suggestion', ...(editable ? {} : { disabled: '' }) },
          on: { click: () => {
            const term = (byField.get(s.field) || []).find((t) => t.name === s.value);
            if (!term) {
              shell.showError('Add this term to the vocabulary first.');
              return;
            }
            shell.showError('');
            choose(s.field, term.name, true);
          } },
        }, el(doc, 'span', { className: 'badge', text: 'AI suggestion' }))));

      // Work type, origin, counts, summary.
      const kind = el(doc, 'select', { className: 'input', attrs: { id: 'record-kind' } },
        ...ENUMS.kind.map((k) => el(doc, 'option', { attrs: { value: k }, text: k })));
      kind.disabled = !editable;
      kind.addEventListener('change', () => { state.kind = kind.value; markChanged(); });
      const origin = el(doc, 'div', { className: 'record-origin', attrs: { role: 'radiogroup', 'aria-label': 'Creation origin' } },
        ...[...ORIGINS, ''].map((value) => el(doc, 'label', { className: 'choice' },
          el(doc, 'input', { type: 'radio', attrs: { name: 'record-origin', value, ...(editable ? {} : { disabled: '' }) }, on: { change: () => {
            state.origin = value;
            markChanged();
          } } }), value || 'Not set')));
      const counts = el(doc, 'div', { className: 'record-counts' });
      const summary = el(doc, 'textarea', { className: 'input', attrs: { id: 'record-summary', rows: '3', maxlength: '5000' } });
      summary.readOnly = !editable;
      summary.addEventListener('input', () => { state.summary = summary.value; markChanged(); });

      const filter = el(doc, 'input', { type: 'search', className: 'input record-filter',
        attrs: { placeholder: 'Filter tag sections…', 'aria-label': 'Filter tag sections' } });
      const sections = el(doc, 'div', { className: 'record-sections' });
      /** @type {Map<string, HTMLElement>} */
      const sectionNodes = new Map();
      // A long vocabulary is not built all at once: a section's check boxes are built when it
      // comes near the view (the record scrolls with its dialog or the main column), when the filter or its add box needs them, and the
      // rest a section at a time after the record is drawn, so every term is soon in the page.
      /** @type {Map<string, () => void>} builds a section's check boxes, if not yet built */
      const termFills = new Map();
      /** @type {Set<string>} sections whose check boxes were built (redrawn sections build at once) */
      const filled = new Set();
      const view = doc.defaultView;
      const near = view && 'IntersectionObserver' in view ? new view.IntersectionObserver((entries) => {
        for (const entry of entries) {
          if (entry.isIntersecting) fillSection(/** @type {HTMLElement} */ (entry.target).dataset.field || '');
        }
      }, { rootMargin: '100% 0px' }) : null;
      /** @type {ReturnType<typeof setTimeout> | undefined} */
      let fillTimer;
      let closed = false;

      /** @param {string} field */
      function fillSection(field) {
        const fill = termFills.get(field);
        if (!fill) return;
        termFills.delete(field);
        const node = sectionNodes.get(field);
        if (node) near?.unobserve(node);
        fill();
      }

      /** Builds the remaining sections one per task, in display order, while the record is open. */
      function fillLater() {
        clearTimeout(fillTimer);
        if (closed || !termFills.size) return;
        fillTimer = setTimeout(() => {
          const next = RECORD_SECTIONS.find(([f]) => termFills.has(f));
          if (next) fillSection(next[0]);
          fillLater();
        }, 0);
      }

      /** Draws one section: its terms as check boxes (built by fillSection), its add box. @param {string} field */
      function section(field) {
        const title = sectionTitle(field);
        const terms = byField.get(field) || [];
        const chosen = new Set(state.values[field].map(termKey));
        // Values the record holds that the vocabulary does not know still show, checked.
        const extra = state.values[field].filter((v) => !terms.some((t) => termKey(t.name) === termKey(v)));
        const boxes = [...terms.map((t) => ({ name: t.name, term: /** @type {Term | null} */ (t) })),
          ...extra.map((name) => ({ name, term: /** @type {Term | null} */ (null) }))];
        const list = el(doc, 'div', { className: 'record-terms' });
        termFills.set(field, () => {
          filled.add(field);
          list.append(...boxes.map(({ name, term }) => {
            const box = el(doc, 'input', { type: 'checkbox', attrs: { value: name } });
            box.checked = chosen.has(termKey(name));
            box.disabled = !editable;
            box.addEventListener('change', () => choose(field, name, box.checked));
            return el(doc, 'label', { className: 'choice term', data: { termId: term?.id || '' },
              attrs: term?.definition ? { title: term.definition } : {} }, box, displayValue(name));
          }));
        });
        const input = el(doc, 'input', { type: 'text', className: 'input', attrs: {
          'aria-label': `Add to ${title}`, placeholder: 'Type a term' } });
        const add = el(doc, 'button', { type: 'button', className: 'button subtle add-term' });
        const box = el(doc, 'div', { className: 'add-box', hidden: !typed[field] }, input, add);
        input.value = typed[field] || '';
        const refresh = () => {
          if (input.value.trim()) fillSection(field);
          const offer = addBoxOffer(terms, input.value);
          add.textContent = offer.label;
          add.disabled = offer.disabled;
          const visible = new Set(narrowTerms(terms, input.value).map((t) => t.id));
          for (const label of /** @type {NodeListOf<HTMLElement>} */ (list.querySelectorAll('.term'))) {
            label.classList.toggle('narrowed', !!input.value.trim() && !visible.has(label.dataset.termId || ''));
          }
        };
        const confirm = () => {
          const offer = addBoxOffer(terms, input.value);
          if (offer.disabled) return;
          if (offer.term) {
            typed[field] = '';
            choose(field, offer.term.name, true);
            return;
          }
          termForm.open({ field, name: input.value.trim(), selecting: true, terms: loadedTerms,
            onSaved: (/** @type {Term} */ saved, /** @type {Term[]} */ fresh) => {
              loadedTerms = fresh;
              byField = termsByField(fresh);
              typed[field] = '';
              choose(saved.field, saved.name, true);
              status.textContent = `${saved.name} selected. Save image record to keep this change.`;
            },
            onVocabulary: (/** @type {Term[]} */ fresh) => {
              loadedTerms = fresh;
              byField = termsByField(fresh);
              drawSection(field);
              status.textContent = 'Vocabulary saved. Aliases now resolve to the canonical term.';
            } });
        };
        input.addEventListener('input', () => { typed[field] = input.value; refresh(); markChanged(); });
        input.addEventListener('keydown', (event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            confirm();
          }
        });
        add.addEventListener('click', confirm);
        refresh();
        const plus = el(doc, 'button', { type: 'button', className: 'icon-button', text: '+', hidden: !editable,
          attrs: { 'aria-label': `Add a ${title.toLowerCase()} term`, 'aria-expanded': String(!box.hidden) },
          on: { click: () => {
            box.hidden = !box.hidden;
            plus.setAttribute('aria-expanded', String(!box.hidden));
            if (!box.hidden) input.focus();
          } } });
        return el(doc, 'fieldset', { className: 'record-section', data: { field } },
          el(doc, 'legend', {}, title, plus), list, box);
      }

      /** Puts a drawn section in place; its check boxes now when they were before, else when near. @param {string} field */
      function placeSection(field) {
        const node = section(field);
        const old = sectionNodes.get(field);
        if (old) {
          near?.unobserve(old);
          old.replaceWith(node);
        }
        sectionNodes.set(field, node);
        if (!near || filled.has(field)) fillSection(field);
        else near.observe(node);
        return node;
      }

      /** @param {string} field */
      function drawSection(field) {
        placeSection(field);
        applyFilter();
      }

      function applyFilter() {
        const visible = filterSections(byField, filter.value);
        for (const [field, node] of sectionNodes) {
          const keep = visible.get(field);
          if (keep && filter.value.trim()) fillSection(field);
          node.hidden = !keep;
          for (const label of /** @type {NodeListOf<HTMLElement>} */ (node.querySelectorAll('.term'))) {
            label.hidden = !!keep && keep !== 'all' && !keep.has(label.dataset.termId || '');
          }
        }
      }
      filter.addEventListener('input', applyFilter);

      /**
       * Chooses or clears a value of a field.
       * @param {string} field @param {string} name @param {boolean} on
       */
      function choose(field, name, on) {
        const list = state.values[field].filter((v) => termKey(v) !== termKey(name));
        if (on) list.push(name);
        state.values[field] = list;
        markChanged();
        drawSection(field);
        if (field === 'species') drawCounts();
      }

      function drawCounts() {
        counts.replaceChildren(...state.values.species.map((species) => {
          const input = el(doc, 'input', { type: 'number', className: 'input count', attrs: {
            min: '1', max: '10000', step: '1', placeholder: 'Unknown', 'aria-label': `Count of ${species}` } });
          input.value = state.counts[species] ? String(state.counts[species]) : '';
          input.disabled = !editable;
          input.addEventListener('input', () => { state.counts[species] = parseCount(input.value); markChanged(); });
          return el(doc, 'label', { className: 'count-row' }, displayValue(species), input);
        }));
      }

      function drawAll() {
        kind.value = state.kind;
        for (const radio of /** @type {NodeListOf<HTMLInputElement>} */ (origin.querySelectorAll('input'))) {
          radio.checked = radio.value === state.origin;
        }
        summary.value = state.summary;
        drawCounts();
        near?.disconnect();
        sectionNodes.clear();
        termFills.clear();
        filled.clear();
        sections.replaceChildren(...RECORD_SECTIONS.map(([field]) => placeSection(field)));
        applyFilter();
        fillLater();
      }

      // A draft of this user and asset: restore it, or only discard it when the record changed.
      const draft = drafts.read(key);
      const offer = draftOffer(draft, asset);
      if (draft && offer) {
        const discard = el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Discard draft', on: {
          click: () => { drafts.remove(key); notice.hidden = true; },
        } });
        const restore = el(doc, 'button', { type: 'button', className: 'button primary', text: 'Restore edits', on: {
          click: () => {
            state = withDraft(recordState(asset), draft);
            typed = { ...(draft.typed || {}) };
            changed = true;
            notice.hidden = true;
            drawAll();
          },
        } });
        notice.replaceChildren(el(doc, 'p', { text: offer === 'restore' ? RESTORE_PROMPT : STALE_PROMPT }),
          ...(offer === 'restore' ? [restore, discard] : [discard]));
        notice.hidden = false;
      }

      const saveButton = el(doc, 'button', { type: 'button', className: 'button primary', text: 'Save image record',
        hidden: !editable, on: { click: () => save(false) } });
      const nextButton = el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Save & next',
        hidden: !editable, on: { click: () => save(true) } });

      /** @param {boolean} andNext */
      async function save(andNext) {
        shell.showError('');
        const problem = pendingEntryProblem(typed);
        if (problem) {
          shell.showError(problem);
          return;
        }
        const patch = buildRecordChange(asset, state);
        saveButton.disabled = nextButton.disabled = true;
        try {
          if (Object.keys(patch).length) await vault.bulk([{ id: asset.id, version: asset.version }], patch, undefined);
        } catch (err) {
          // The draft stays: nothing typed is lost to a failed save.
          saveDraft();
          shell.showError(/** @type {Error} */ (err).message);
          saveButton.disabled = nextButton.disabled = false;
          return;
        }
        changed = false;
        drafts.remove(key);
        shell.close();
        toast(SAVED_MESSAGE);
        commands.reloadResults();
        if (!andNext) return;
        const assets = store.state.assets;
        const at = assets.findIndex((a) => a.id === asset.id);
        const next = at >= 0 ? assets[at + 1] : undefined;
        if (next) openRecord(next.id);
        else toast(END_MESSAGE);
      }

      // Keys count while this record is the topmost dialog and no field has the focus, wherever
      // the focus is (a click on the form's text leaves it on the page's body).
      const offKeys = keyboard.on('record', (event) => {
        if (!editable) return false;
        const target = /** @type {HTMLElement} */ (event.target);
        if (target.closest?.('input, textarea, select, [contenteditable="true"]')) return false;
        const action = recordShortcut(event);
        if (!action) return false;
        event.preventDefault();
        if ('origin' in action) state.origin = action.origin;
        else state.kind = action.kind;
        kind.value = state.kind;
        for (const radio of /** @type {NodeListOf<HTMLInputElement>} */ (origin.querySelectorAll('input'))) {
          radio.checked = radio.value === state.origin;
        }
        markChanged();
        return true;
      });

      shell.body.replaceChildren(el(doc, 'div', { className: 'record-layout' },
        el(doc, 'div', { className: 'record-side' }, pictureFrame, actions,
          editable ? null : el(doc, 'p', { className: 'record-read-only', attrs: { role: 'note' }, text: READ_ONLY_NOTE }),
          notice, suggestions,
          el(doc, 'label', { attrs: { for: 'record-kind' }, text: 'Work type' }), kind,
          el(doc, 'p', { className: 'field-label', text: 'Creation origin' }), origin,
          el(doc, 'p', { className: 'field-label', text: 'Subject counts' }), counts,
          el(doc, 'label', { attrs: { for: 'record-summary' }, text: 'Scene summary' }), summary),
        el(doc, 'div', { className: 'record-main' }, filter, sections)),
      status,
      el(doc, 'div', { className: 'dialog-actions' }, nextButton, saveButton));
      drawAll();
      return () => {
        offKeys();
        closed = true;
        clearTimeout(fillTimer);
        near?.disconnect();
        saveDraft();
        flushDraft = null;
      };
    },
  });

  /** @param {string} id */
  async function openRecord(id) {
    let asset;
    let terms;
    try {
      [asset, terms] = await Promise.all([vault.asset(id), vault.taxonomy()]);
    } catch (err) {
      toast(/** @type {Error} */ (err).message, true);
      return;
    }
    dialogs.open('record', { asset, terms });
  }

  return { openRecord };
}

/** Local storage, or null where the browser refuses it. */
function safeLocalStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
