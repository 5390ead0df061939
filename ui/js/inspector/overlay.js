// The inspector's overlay: desktop actions for the asset's file, the way into the image record,
// file facts and applied tags. It fills the inspector's slots each time an asset is shown and
// rebuilds them only when the asset or its version changed.

import { EVENTS } from '../core/events.js';
import { el } from '../core/dom.js';
import { desktopFile, fileFacts, appliedTags } from './asset_facts.js';
import { createFileAction, workingLabel, OVERLAY_NO_DESKTOP } from '../desktop/file_action.js';

/**
 * Builds an "Open" / "Reveal in Finder" pair for a file path; presses go through one file action
 * so that a second press while the first runs starts nothing.
 * @param {Document} doc
 * @param {object} deps
 * @param {string} deps.path
 * @param {boolean} deps.openDisabled
 * @param {() => import('../desktop/file_action.js').Bridge | null} deps.bridge
 * @param {string} deps.noDesktopMessage
 * @param {(message: string) => void} deps.onError
 */
export function fileActionButtons(doc, { path, openDisabled, bridge, noDesktopMessage, onError }) {
  const open = el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Open', data: { fileAction: 'open' } });
  const reveal = el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Reveal in Finder',
    data: { fileAction: 'reveal' } });
  open.disabled = !path || openDisabled;
  reveal.disabled = !path;
  const labels = { open: 'Open', reveal: 'Reveal in Finder' };
  const press = createFileAction({
    bridge,
    noDesktopMessage,
    onError,
    onWorking(working, kind) {
      const button = kind === 'reveal' ? reveal : open;
      button.setAttribute('aria-busy', String(working));
      button.classList.toggle('working', working);
      if (working) {
        button.replaceChildren(el(doc, 'span', { className: 'spinner', attrs: { 'aria-hidden': 'true' } }), workingLabel(kind));
      } else {
        button.replaceChildren(labels[kind]);
      }
    },
  });
  open.addEventListener('click', () => { press('open', path); });
  reveal.addEventListener('click', () => { press('reveal', path); });
  return el(doc, 'div', { className: 'file-actions' }, open, reveal);
}

/**
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {(name: string) => HTMLElement} deps.slot the inspector's named slot
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {() => import('../desktop/file_action.js').Bridge | null} deps.bridge
 */
export function mountInspectorOverlay({ store, slot, commands, toast, bridge }) {
  let shown = '';
  store.on(EVENTS.inspectorClosed, () => { shown = ''; });
  // Another asset is on its way: its overlay reads "Loading…" until the record arrives.
  store.on('change:inspected', ({ inspected }) => {
    if (!inspected || !store.state.inspectorOpen || shown.startsWith(`${inspected}@`)) return;
    shown = '';
    for (const name of ['actions', 'record', 'tags']) slot(name).replaceChildren();
    slot('facts').replaceChildren(el(slot('facts').ownerDocument, 'p', { className: 'muted', text: 'Loading…' }));
  });
  store.on(EVENTS.inspected, (asset) => {
    const key = `${asset.id}@${asset.version}`;
    if (key === shown) return;
    shown = key;
    const doc = slot('actions').ownerDocument;
    const file = desktopFile(asset);
    slot('actions').replaceChildren(fileActionButtons(doc, {
      path: file?.path || '', openDisabled: false, bridge, noDesktopMessage: OVERLAY_NO_DESKTOP,
      onError: (message) => toast(message, true),
    }));
    slot('record').replaceChildren(el(doc, 'button', {
      type: 'button', className: 'button primary describe', text: 'Describe / tag this image',
      on: { click: () => commands.openRecord(asset.id) },
    }));
    const facts = fileFacts(asset);
    slot('facts').replaceChildren(...(facts.length ? [el(doc, 'dl', { className: 'facts' },
      ...facts.flatMap(([label, value]) => [el(doc, 'dt', { text: label }), el(doc, 'dd', { text: value })]))] : []));
    const rows = appliedTags(asset);
    slot('tags').replaceChildren(el(doc, 'h3', { className: 'overlay-heading', text: 'Applied tags' }),
      rows.length
        ? el(doc, 'dl', { className: 'applied-tags' }, ...rows.flatMap(({ label, values }) => [
          el(doc, 'dt', { text: label }),
          el(doc, 'dd', {}, ...values.map((v) => el(doc, 'span', { className: 'tag', text: v }))),
        ]))
        : el(doc, 'p', { className: 'muted', text: 'Not tagged yet.' }));
  });
}
