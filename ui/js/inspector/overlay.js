// The inspector's overlay: desktop actions for the asset's file, the way into the image record,
// file facts and applied tags. It fills the inspector's slots each time an asset is shown and
// rebuilds them only when the asset or its version changed.

import { EVENTS } from '../core/events.js';
import { el } from '../core/dom.js';
import { desktopFile, fileFacts, appliedTags } from '../model/asset_facts.js';
import { fileActionButtons, OVERLAY_NO_DESKTOP } from '../shell/file_action.js';

/**
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {(name: string) => HTMLElement} deps.slot the inspector's named slot
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {() => import('../shell/file_action.js').Bridge | null} deps.bridge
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
