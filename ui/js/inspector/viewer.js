// The large viewer and compare: pictures at up to four times their fitted size, panned by
// scrolling their pane. The viewer's pane is a loupe: the wheel or a pinch zooms at the pointer,
// dragging pans, a double-click or "Z" toggles between fit and actual pixels, "+" and "−" step.

import { el } from '../core/dom.js';
import { createPreviewPicture, previewFrame } from '../previews/picture.js';
import { desktopFile, viewerCaption, previewKindNote, filmstrip, compareRows, clampZoom, ZOOM } from '../model/asset_facts.js';
import { countOf } from '../model/format.js';

export const END_OF_LOADED = 'No further loaded artwork. Load more results to continue.';

/**
 * What stepping past the loaded artwork says: past the last result, with nothing more to load,
 * that it is the last; otherwise that more can be loaded.
 * @param {number} step -1 or 1
 * @param {number} loaded how many results are loaded
 * @param {boolean} more whether the results have more to load
 */
export function endOfLoaded(step, loaded, more) {
  return step > 0 && !more ? `Last of ${countOf(loaded, 'result')}` : END_OF_LOADED;
}

/** @typedef {import('../vault/vault.js').Asset} Asset */

/**
 * A zoom slider from 1 to 4 in steps of 0.1.
 * @param {Document} doc
 * @param {string} id
 * @param {(zoom: number) => void} onZoom
 */
function zoomControl(doc, id, onZoom) {
  const input = el(doc, 'input', { type: 'range', className: 'zoom', attrs: { id, min: String(ZOOM.min),
    max: String(ZOOM.max), step: String(ZOOM.step), value: '1', 'aria-label': 'Zoom' } });
  const output = el(doc, 'output', { attrs: { for: id }, text: '1.0×' });
  const label = el(doc, 'label', { attrs: { for: id }, text: 'Zoom' });
  input.addEventListener('input', () => {
    const zoom = clampZoom(Number(input.value));
    output.textContent = `${zoom.toFixed(1)}×`;
    onZoom(zoom);
  });
  return { label, input, output, set(/** @type {number} */ zoom) {
    input.value = String(zoom);
    output.textContent = `${zoom.toFixed(1)}×`;
    onZoom(zoom);
  } };
}

/** @param {Asset} asset the file format in capitals ("PSD"), or '' when the file does not say */
function formatOf(asset) {
  return String(desktopFile(asset)?.format || '').toUpperCase();
}

/**
 * What stands where an asset has no picture: "Preview unavailable" and the file's format.
 * @param {Document} doc
 * @param {Asset} asset
 */
function noPreview(doc, asset) {
  const format = formatOf(asset);
  return el(doc, 'div', { className: 'viewer-empty', attrs: { role: 'img',
    'aria-label': format ? `Preview unavailable · ${format}` : 'Preview unavailable' } },
  format ? el(doc, 'span', { className: 'viewer-empty-format', attrs: { 'aria-hidden': 'true' }, text: format }) : '',
  el(doc, 'span', { className: 'viewer-empty-text', attrs: { 'aria-hidden': 'true' }, text: 'Preview unavailable' }));
}

/**
 * A pannable pane holding an asset's picture; the picture scales with `--zoom`.
 * @param {Document} doc
 * @param {Asset} asset
 * @param {boolean} full whether the full-detail picture is wanted at once
 */
function picturePane(doc, asset, full) {
  const pane = previewFrame(el(doc, 'div', { className: 'zoom-pane' }));
  const stage = el(doc, 'div', { className: 'zoom-stage' });
  const file = desktopFile(asset);
  const img = createPreviewPicture(doc, {
    thumbnail: asset.media.thumbnail,
    preview: asset.media.preview,
    cached: asset.media.thumbnailCached,
    bytes: file?.bytes || 0,
  }, { alt: asset.metadata.title, eager: full });
  if (img) {
    stage.append(img);
  } else {
    stage.append(noPreview(doc, asset));
    pane.classList.add('empty');
  }
  pane.append(stage);
  return pane;
}

/**
 * The zoom that shows the pane's picture at its own pixels: its natural size over the size it
 * is fitted to in the pane. 2 when that is not known or not larger than the fit, so the
 * toggle still brings the detail closer.
 * @param {HTMLElement} pane
 */
function actualPixelsZoom(pane) {
  const img = pane.querySelector('img');
  if (!img || !img.naturalWidth || !img.naturalHeight || !pane.clientWidth || !pane.clientHeight) return 2;
  const fitted = Math.min(pane.clientWidth / img.naturalWidth, pane.clientHeight / img.naturalHeight);
  const zoom = clampZoom(1 / fitted);
  return zoom > ZOOM.min ? zoom : 2;
}

/**
 * Zoom and pan by pointer on a picture pane. The stage scales from its top-left corner, so
 * keeping a point of the pane still while the zoom changes from `z0` to `z1` means scrolling to
 * where that point's picture position lands: (scroll + point) × z1 / z0 − point.
 * @param {HTMLElement} pane
 * @param {() => number} current the zoom shown now
 * @param {(zoom: number) => void} show sets the control and the stage's `--zoom`
 */
function loupe(pane, current, show) {
  /**
   * @param {number} target
   * @param {number} [x] pane-relative point to keep still; the pane's centre by default
   * @param {number} [y]
   */
  function zoomAt(target, x = pane.clientWidth / 2, y = pane.clientHeight / 2) {
    const before = current();
    const after = clampZoom(target);
    if (after === before) return;
    const left = ((pane.scrollLeft + x) * after) / before - x;
    const top = ((pane.scrollTop + y) * after) / before - y;
    show(after);
    pane.scrollLeft = left;
    pane.scrollTop = top;
  }
  /** @param {MouseEvent} event */
  const pointIn = (event) => {
    const box = pane.getBoundingClientRect();
    return /** @type {const} */ ([event.clientX - box.left, event.clientY - box.top]);
  };

  // Wheel steps and pinches (which arrive as wheel events with Ctrl held) add up, so a slow
  // pinch zooms too although each of its events moves less than the control's 0.1 step.
  let wanted = 0;
  let lastWheel = 0;
  pane.addEventListener('wheel', (event) => {
    event.preventDefault();
    const scale = event.deltaMode === 1 ? 33 : event.deltaMode === 2 ? pane.clientHeight : 1;
    if (event.timeStamp - lastWheel > 400) wanted = current();
    lastWheel = event.timeStamp;
    wanted = Math.min(ZOOM.max, Math.max(ZOOM.min, wanted * Math.exp((-event.deltaY * scale) / (event.ctrlKey ? 100 : 500))));
    zoomAt(wanted, ...pointIn(event));
  }, { passive: false });

  pane.addEventListener('dblclick', (event) => {
    event.preventDefault();
    zoomAt(current() > ZOOM.min ? ZOOM.min : actualPixelsZoom(pane), ...pointIn(event));
  });

  // The pane scrolls by whole pixels: the scroll is set from where the drag began, so the
  // fractions of many small moves do not add up to a drift.
  /** @type {{id: number, x: number, y: number, left: number, top: number} | null} */
  let drag = null;
  pane.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || current() <= ZOOM.min) return;
    event.preventDefault();
    drag = { id: event.pointerId, x: event.clientX, y: event.clientY, left: pane.scrollLeft, top: pane.scrollTop };
    pane.setPointerCapture(event.pointerId);
    pane.classList.add('panning');
  });
  pane.addEventListener('pointermove', (event) => {
    if (!drag || event.pointerId !== drag.id) return;
    pane.scrollLeft = drag.left - (event.clientX - drag.x);
    pane.scrollTop = drag.top - (event.clientY - drag.y);
  });
  const endDrag = () => {
    drag = null;
    pane.classList.remove('panning');
  };
  pane.addEventListener('pointerup', endDrag);
  pane.addEventListener('pointercancel', endDrag);

  return {
    zoomAt,
    toggle: () => zoomAt(current() > ZOOM.min ? ZOOM.min : actualPixelsZoom(pane)),
  };
}

/**
 * @param {object} deps
 * @param {import('../core/dialogs.js').Dialogs} deps.dialogs
 * @param {import('../core/keyboard.js').Keyboard} deps.keyboard
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/events.js').Commands} deps.commands
 * @returns {{openViewer: (id: string) => void, compareSelection: (ids: string[]) => void}}
 */
export function mountViewer({ dialogs, keyboard, store, vault, toast, commands }) {
  /** @param {string} id @returns {Promise<Asset | null>} */
  async function assetOf(id) {
    const loaded = store.state.assets.find((a) => a.id === id);
    if (loaded) return loaded;
    try {
      return await vault.asset(id);
    } catch (err) {
      toast(/** @type {Error} */ (err).message, true);
      return null;
    }
  }

  dialogs.register('viewer', {
    title: 'Large viewer',
    className: 'viewer-dialog',
    render(shell, /** @type {{asset: Asset}} */ { asset: first }) {
      const doc = shell.root.ownerDocument;
      let current = first;
      let zoom = 1;
      const stage = el(doc, 'div', { className: 'viewer-stage' });
      const caption = el(doc, 'p', { className: 'viewer-caption' });
      const note = el(doc, 'p', { className: 'viewer-note' });
      const strip = el(doc, 'div', { className: 'filmstrip', attrs: { role: 'group', 'aria-label': 'Loaded artwork' } });
      const zoomer = zoomControl(doc, 'viewer-zoom', (z) => {
        // The control zooms about the middle of the picture, as the keys do.
        const pane = stage.querySelector('.zoom-pane');
        const before = zoom;
        zoom = z;
        shell.root.style.setProperty('--zoom', String(z));
        pane?.classList.toggle('zoomed', z > ZOOM.min);
        if (pane instanceof HTMLElement && before !== z) {
          const x = pane.clientWidth / 2;
          const y = pane.clientHeight / 2;
          pane.scrollLeft = ((pane.scrollLeft + x) * z) / before - x;
          pane.scrollTop = ((pane.scrollTop + y) * z) / before - y;
        }
      });
      /** @type {ReturnType<typeof loupe> | null} */
      let lens = null;
      const prev = el(doc, 'button', { type: 'button', className: 'button subtle', text: '← Previous', on: { click: () => step(-1) } });
      const next = el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Next →', on: { click: () => step(1) } });
      // A <dialog> may not go full screen itself: its body, with the picture and the controls, does.
      const fullscreen = el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Full screen', on: {
        click: () => (doc.fullscreenElement ? doc.exitFullscreen() : shell.body.requestFullscreen())
          .catch((/** @type {Error} */ err) => toast(`Full screen is not available: ${err.message}`, true)),
      } });
      const showState = () => {
        const on = !!doc.fullscreenElement && shell.body.contains(doc.fullscreenElement);
        fullscreen.textContent = on ? 'Leave full screen' : 'Full screen';
        fullscreen.setAttribute('aria-pressed', String(on));
      };
      doc.addEventListener('fullscreenchange', showState);
      shell.body.replaceChildren(stage, caption, note,
        el(doc, 'div', { className: 'viewer-controls' }, prev, next, zoomer.label, zoomer.input, zoomer.output, fullscreen), strip);

      function draw() {
        shell.title.textContent = current.metadata.title || 'Untitled';
        caption.textContent = viewerCaption(current);
        note.textContent = previewKindNote(current);
        note.hidden = !note.textContent;
        if (current.media.video) {
          const video = el(doc, 'video', { className: 'viewer-video', attrs: { controls: '', autoplay: '', playsinline: '' } });
          if (current.media.thumbnail) video.poster = current.media.thumbnail;
          video.src = current.media.video;
          stage.replaceChildren(video);
          lens = null;
        } else {
          const pane = picturePane(doc, current, true);
          stage.replaceChildren(pane);
          lens = pane.classList.contains('empty') ? null : loupe(pane, () => zoom, (z) => {
            zoom = z;
            zoomer.set(z);
          });
        }
        const assets = store.state.assets;
        const at = assets.findIndex((a) => a.id === current.id);
        const { items } = at >= 0 ? filmstrip(assets, at) : { items: [current] };
        strip.replaceChildren(...items.map((a) => {
          const button = el(doc, 'button', { type: 'button', className: 'filmstrip-item', attrs: {
            'aria-label': a.metadata.title || 'Untitled', 'aria-current': String(a.id === current.id) },
          on: { click: () => { current = a; draw(); } } });
          const img = createPreviewPicture(doc, {
            thumbnail: a.media.thumbnail, cached: a.media.thumbnailCached,
          }, { alt: '', native: true, frame: button });
          if (img) {
            button.append(img);
          } else {
            // The tile's name holds the format it shows.
            const format = formatOf(a) || '—';
            button.append(el(doc, 'span', { className: 'filmstrip-format', text: format }));
            button.setAttribute('aria-label', `${a.metadata.title || 'Untitled'} · ${format}`);
          }
          return button;
        }));
        zoomer.set(zoom);
      }

      /** @param {number} by */
      function step(by) {
        const assets = store.state.assets;
        const at = assets.findIndex((a) => a.id === current.id);
        const target = at >= 0 ? assets[at + by] : undefined;
        if (!target) {
          toast(endOfLoaded(by, assets.length, !!store.state.catalog?.hasMore));
          return;
        }
        current = target;
        draw();
      }

      const offKeys = keyboard.on('viewer', (event) => {
        if (event.target instanceof HTMLInputElement && event.target.type !== 'range') return false;
        if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
          event.preventDefault();
          step(event.key === 'ArrowLeft' ? -1 : 1);
          return true;
        }
        if (!lens || event.ctrlKey || event.metaKey || event.altKey) return false;
        const key = event.key === '−' ? '-' : event.key === '=' ? '+' : event.key.toLowerCase();
        if (key === 'z') lens.toggle();
        else if (key === '+') lens.zoomAt(zoom * 1.25);
        else if (key === '-') lens.zoomAt(zoom / 1.25);
        else return false;
        event.preventDefault();
        return true;
      });
      draw();
      return () => {
        offKeys();
        doc.removeEventListener('fullscreenchange', showState);
        if (doc.fullscreenElement) doc.exitFullscreen().catch(() => {});
        zoom = 1;
        shell.root.style.removeProperty('--zoom');
      };
    },
  });

  dialogs.register('compare', {
    title: 'Compare',
    className: 'compare-dialog',
    render(shell, /** @type {{assets: Asset[]}} */ { assets }) {
      const doc = shell.root.ownerDocument;
      shell.title.textContent = `Compare ${assets.length} assets`;
      const rows = compareRows(assets);
      /** @type {HTMLElement[]} */
      const panes = [];
      let syncing = false;
      const zoomer = zoomControl(doc, 'compare-zoom', (z) => shell.root.style.setProperty('--zoom', String(z)));
      const columns = assets.map((asset, i) => {
        const pane = picturePane(doc, asset, true);
        panes.push(pane);
        // Scrolling one pane pans the others to the same relative position.
        pane.addEventListener('scroll', () => {
          if (syncing) return;
          syncing = true;
          const x = pane.scrollLeft / Math.max(1, pane.scrollWidth - pane.clientWidth);
          const y = pane.scrollTop / Math.max(1, pane.scrollHeight - pane.clientHeight);
          for (const other of panes) {
            if (other === pane) continue;
            other.scrollLeft = x * (other.scrollWidth - other.clientWidth);
            other.scrollTop = y * (other.scrollHeight - other.clientHeight);
          }
          requestAnimationFrame(() => { syncing = false; });
        });
        return el(doc, 'section', { className: 'compare-column', attrs: { 'aria-label': asset.metadata.title || 'Untitled' } },
          pane,
          el(doc, 'h3', { className: 'compare-title', text: asset.metadata.title || 'Untitled' }),
          el(doc, 'dl', { className: 'compare-rows' }, ...rows.flatMap((row) => [
            el(doc, 'dt', { text: row.label }),
            // Only the values the other assets do not share are marked.
            el(doc, 'dd', {}, ...row.parts[i].flatMap((part, at) => [at ? ', ' : '',
              el(doc, 'span', { className: part.differs ? 'differs' : '', text: part.text })])),
          ])),
          el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Inspect metadata', on: {
            click: () => { shell.close(); commands.inspect(asset.id); },
          } }));
      });
      const reset = el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Reset view', on: {
        click: () => {
          zoomer.set(1);
          for (const pane of panes) pane.scrollTo(0, 0);
        },
      } });
      shell.body.replaceChildren(el(doc, 'div', { className: 'compare-controls' }, zoomer.label, zoomer.input, zoomer.output, reset),
        el(doc, 'div', { className: 'compare-grid', attrs: { style: `--columns: ${assets.length}` } }, ...columns));
      zoomer.set(1);
    },
  });

  return {
    async openViewer(id) {
      const asset = await assetOf(id);
      if (asset) dialogs.open('viewer', { asset });
    },
    async compareSelection(ids) {
      if (ids.length < 2 || ids.length > 4) return;
      const assets = await Promise.all(ids.map(assetOf));
      if (assets.every(Boolean)) dialogs.open('compare', { assets: /** @type {Asset[]} */ (assets) });
    },
  };
}
