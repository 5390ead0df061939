// The inspector panel: the inspected asset's picture and title, opened from a card, the address
// or history. Its overlay (actions, facts, tags) is filled by the features that own it through
// the "inspected" event.

import { INSPECTOR_WIDTH, clampSize } from '../core/personal.js';

/**
 * @param {HTMLElement} panel
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/api.js').Api} deps.api
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/address.js').Address} deps.address
 * @param {import('../core/personal.js').PersonalService} deps.personal
 * @param {string | null} deps.linkAsset the asset named by the page's link at start
 */
export function mountInspector(panel, { store, api, toast, address, personal, linkAsset }) {
  const doc = panel.ownerDocument;
  const title = /** @type {HTMLElement} */ (panel.querySelector('.inspector-title'));
  const picture = /** @type {HTMLElement} */ (panel.querySelector('.inspector-picture'));
  const overlay = /** @type {HTMLElement} */ (panel.querySelector('.inspector-overlay'));
  const closeButton = /** @type {HTMLButtonElement} */ (panel.querySelector('.inspector-close'));
  const handle = /** @type {HTMLElement} */ (panel.querySelector('.inspector-resize'));
  let sequence = 0;
  let pendingLink = linkAsset;

  /**
   * @param {string} id
   * @param {'push' | 'replace' | 'none'} history
   */
  async function inspect(id, history) {
    const mine = ++sequence;
    store.set({ inspected: id });
    let asset;
    try {
      asset = await api(`/api/assets/${encodeURIComponent(id)}`);
    } catch (err) {
      if (mine === sequence) toast(/** @type {Error} */ (err).message, true);
      return;
    }
    if (mine !== sequence) return;
    address.write(history);
    show(asset);
  }

  /** @param {Record<string, any>} asset */
  function show(asset) {
    const meta = asset.metadata || {};
    const media = asset.media || {};
    title.textContent = String(meta.title || 'Untitled');
    const frame = doc.createElement('button');
    frame.type = 'button';
    frame.className = 'large-preview';
    frame.setAttribute('aria-label', `Open the large viewer for ${meta.title || 'this asset'}`);
    const box = doc.createElement('div');
    box.className = 'frame skeleton';
    if (media.thumbnail) {
      const img = doc.createElement('img');
      img.alt = String(meta.title || '');
      img.dataset.previewSrc = String(media.thumbnail);
      if (media.preview && media.preview !== media.thumbnail) img.dataset.previewFull = String(media.preview);
      img.dataset.previewCached = media.thumbnailCached ? 'true' : 'false';
      box.append(img);
    }
    frame.append(box);
    frame.addEventListener('click', () => store.emit('viewer-open', { id: String(asset.id) }));
    picture.replaceChildren(frame);
    overlay.replaceChildren();
    panel.hidden = false;
    store.emit('inspected', asset);
  }

  /** @param {'push' | 'replace' | 'none'} history */
  function close(history) {
    sequence++;
    if (panel.hidden && !store.state.inspected) return;
    panel.hidden = true;
    picture.replaceChildren();
    overlay.replaceChildren();
    store.set({ inspected: null });
    address.write(history);
    store.emit('inspector-closed');
  }

  store.on('inspect', ({ id, history }) => inspect(String(id), history || 'push'));
  store.on('inspector-close', ({ history } = {}) => close(history || 'push'));
  store.on('inspect-step', (step) => {
    const { assets, inspected } = store.state;
    const at = assets.findIndex((a) => String(a.id) === inspected);
    const next = assets[at + step];
    if (at >= 0 && next) inspect(String(next.id), 'push');
  });

  // After each load the inspected asset is shown afresh when it is loaded (or named by the link).
  store.on('results', ({ append }) => {
    if (append) return;
    const { inspected, assets } = store.state;
    const link = pendingLink;
    pendingLink = null;
    const wanted = inspected || link;
    if (wanted && (wanted === link || assets.some((a) => String(a.id) === wanted))) inspect(wanted, 'replace');
    else if (inspected) close('replace');
  });

  closeButton.addEventListener('click', () => close('push'));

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
}
