// The inspector panel: the inspected asset's picture and title, opened from a card, the address
// or history. Below the picture are named slots ("star", "actions", "record", "facts", "tags") that the
// features owning them fill when the "inspected" announcement comes; the inspector never writes
// into a slot, and empties them all when the panel closes.

import { INSPECTOR_WIDTH, clampSize } from '../shell/personal.js';
import { EVENTS } from '../core/events.js';
import { el } from '../core/dom.js';
import { createPreviewPicture, assetPicture } from '../previews/picture.js';

/** The slots of the inspector, in the order they show. */
export const INSPECTOR_SLOTS = Object.freeze(['star', 'actions', 'record', 'facts', 'tags']);

/** @typedef {import('../core/events.js').HistoryMode} HistoryMode */
/** @typedef {import('../vault/vault.js').Asset} Asset */

/**
 * @param {HTMLElement} panel
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../shell/address.js').Address} deps.address
 * @param {import('../shell/personal.js').PersonalService} deps.personal
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {(command: string) => boolean} deps.owned whether a command has an owner
 * @param {string | null} deps.linkAsset the asset named by the page's link at start
 */
export function mountInspector(panel, { store, vault, toast, address, personal, commands, owned, linkAsset }) {
  const doc = panel.ownerDocument;
  const title = /** @type {HTMLElement} */ (panel.querySelector('.inspector-title'));
  const picture = /** @type {HTMLElement} */ (panel.querySelector('.inspector-picture'));
  const overlay = /** @type {HTMLElement} */ (panel.querySelector('.inspector-overlay'));
  const closeButton = /** @type {HTMLButtonElement} */ (panel.querySelector('.inspector-close'));
  const handle = /** @type {HTMLElement} */ (panel.querySelector('.inspector-resize'));
  /** @type {Map<string, HTMLElement>} */
  const slots = new Map(INSPECTOR_SLOTS.map((name) => [name, el(doc, 'div', { className: 'inspector-slot', data: { slot: name } })]));
  overlay.replaceChildren(...slots.values());
  let sequence = 0;
  let pendingLink = linkAsset;

  /**
   * @param {string} id
   * @param {HistoryMode} history
   */
  async function inspect(id, history) {
    const mine = ++sequence;
    // The panel answers the press at once: open, busy, and nothing of the asset shown before.
    if (store.state.inspected !== id || !store.state.inspectorOpen) showBusy();
    store.set({ inspected: id, inspectorOpen: true });
    let asset;
    try {
      asset = await vault.asset(id);
    } catch (err) {
      if (mine !== sequence) return;
      const message = /** @type {Error} */ (err).message;
      showFailure(message);
      toast(message, true);
      return;
    }
    if (mine !== sequence) return;
    address.write(history);
    show(asset);
  }

  /** The panel while an asset is on its way: a title and a picture frame that say so. */
  function showBusy() {
    title.textContent = 'Loading…';
    picture.replaceChildren(el(doc, 'div', { className: 'large-preview' }, el(doc, 'div', { className: 'frame skeleton' })));
    panel.setAttribute('aria-busy', 'true');
    panel.hidden = false;
  }

  /** The panel after the asset could not be read: the error, and nothing to act on. @param {string} message */
  function showFailure(message) {
    title.textContent = 'Asset unavailable';
    picture.replaceChildren(el(doc, 'p', { className: 'inspector-error', text: message, attrs: { role: 'alert' } }));
    for (const slot of slots.values()) slot.replaceChildren();
    panel.removeAttribute('aria-busy');
  }

  /**
   * What the panel's picture shows: inspected afresh (after a save, while a dialog may be open
   * over the page), an asset keeps the picture it has rather than one drawn again and blank.
   * @param {Asset} asset
   */
  const pictureKey = (asset) => JSON.stringify([asset.id, asset.media.thumbnail, asset.media.preview]);

  /** @param {Asset} asset */
  function show(asset) {
    const name = asset.metadata.title || 'Untitled';
    title.textContent = name;
    const kept = picture.firstElementChild;
    if (kept instanceof HTMLElement && kept.dataset.picture === pictureKey(asset)) {
      kept.querySelector('img')?.setAttribute('alt', asset.metadata.title);
      if (kept.hasAttribute('aria-label')) kept.setAttribute('aria-label', `Open the large viewer for ${name}`);
      shown(asset);
      return;
    }
    const viewer = owned('openViewer');
    const frame = viewer
      ? el(doc, 'button', {
        className: 'large-preview', type: 'button', attrs: { 'aria-label': `Open the large viewer for ${name}` },
        on: { click: () => commands.openViewer(asset.id) },
      })
      : el(doc, 'div', { className: 'large-preview' });
    const box = el(doc, 'div', { className: 'frame skeleton' });
    const img = createPreviewPicture(doc, assetPicture(asset), { alt: asset.metadata.title, frame });
    if (img) box.append(img);
    frame.append(box);
    frame.dataset.picture = pictureKey(asset);
    picture.replaceChildren(frame);
    shown(asset);
  }

  /** The panel is done: open, no longer busy, and the asset announced to the slots' owners. @param {Asset} asset */
  function shown(asset) {
    panel.removeAttribute('aria-busy');
    panel.hidden = false;
    store.set({ inspectorOpen: true });
    store.emit(EVENTS.inspected, asset);
  }

  /** @param {HistoryMode} history */
  function close(history) {
    sequence++;
    if (!store.state.inspectorOpen && !store.state.inspected) return;
    panel.hidden = true;
    panel.removeAttribute('aria-busy');
    picture.replaceChildren();
    for (const slot of slots.values()) slot.replaceChildren();
    store.set({ inspected: null, inspectorOpen: false });
    address.write(history);
    store.emit(EVENTS.inspectorClosed);
  }

  /** @param {number} step */
  function stepBy(step) {
    const { assets, inspected } = store.state;
    const at = assets.findIndex((a) => a.id === inspected);
    const next = assets[at + step];
    if (at >= 0 && next) inspect(next.id, 'push');
  }

  // After each load the inspected asset is shown afresh when it is loaded (or named by the link).
  store.on(EVENTS.results, ({ append }) => {
    if (append) return;
    const { inspected, assets } = store.state;
    const link = pendingLink;
    pendingLink = null;
    const wanted = inspected || link;
    if (wanted && (wanted === link || assets.some((a) => a.id === wanted))) inspect(wanted, 'replace');
    else if (inspected) close('replace');
  });

  closeButton.addEventListener('click', () => close('push'));
  // The page's styles make room for the open panel on a small window (layout.css).
  store.on('change:inspectorOpen', () => doc.body.toggleAttribute('data-inspector-open', store.state.inspectorOpen));

  /** @param {unknown} width */
  function showWidth(width) {
    const px = clampSize(width, INSPECTOR_WIDTH);
    doc.documentElement.style.setProperty('--inspector-width', `${px}px`);
    handle.setAttribute('aria-valuenow', String(px));
  }
  store.on('change:personal', () => showWidth(store.state.personal.layout.inspectorWidth));
  showWidth(store.state.personal.layout.inspectorWidth);

  // Dragging the left edge resizes the panel; the width is saved once the drag ends.
  handle.addEventListener('pointerdown', (event) => {
    handle.setPointerCapture(event.pointerId);
    const startX = event.clientX;
    const startWidth = panel.getBoundingClientRect().width;
    let width = startWidth;
    /** @param {PointerEvent} move */
    const onMove = (move) => {
      width = clampSize(startWidth + (startX - move.clientX), INSPECTOR_WIDTH);
      showWidth(width);
    };
    const onUp = () => {
      handle.removeEventListener('pointermove', onMove);
      handle.removeEventListener('pointerup', onUp);
      personal.save({ layout: { inspectorWidth: width } });
    };
    handle.addEventListener('pointermove', onMove);
    handle.addEventListener('pointerup', onUp);
  });
  handle.addEventListener('keydown', (event) => {
    const step = event.key === 'ArrowLeft' ? 20 : event.key === 'ArrowRight' ? -20 : 0;
    if (!step) return;
    event.preventDefault();
    event.stopPropagation();
    const width = clampSize(panel.getBoundingClientRect().width + step, INSPECTOR_WIDTH);
    showWidth(width);
    personal.save({ layout: { inspectorWidth: width } });
  });

  return {
    /** @param {string} id @param {HistoryMode} [history] */
    inspect: (id, history = 'push') => { inspect(String(id), history); },
    /** @param {HistoryMode} [history] */
    close: (history = 'push') => close(history),
    step: stepBy,
    /**
     * A named place below the picture for the feature that owns it; kept while the panel is open.
     * @param {string} name one of INSPECTOR_SLOTS
     */
    slot(name) {
      const slot = slots.get(name);
      if (!slot) throw new Error(`The inspector has no slot "${name}".`);
      return slot;
    },
  };
}
