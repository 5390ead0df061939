// Two pictures compared: side by side with one zoom (100 to 300 percent) and scrolling that moves
// both panes together, or the right picture laid over the left with an adjustable opacity.

import { el } from '../core/dom.js';
import { createPreviewPicture, previewFrame } from '../previews/picture.js';

export const ZOOM_PERCENT = Object.freeze({ min: 100, max: 300, step: 10 });

/**
 * @param {Document} doc
 * @param {{left: import('../vault/vault_duplicates.js').NearSide, right: import('../vault/vault_duplicates.js').NearSide}} pair
 */
export function overlayCompare(doc, { left, right }) {
  /** @param {import('../vault/vault_duplicates.js').NearSide} side */
  const picture = (side) => side.media
    ? createPreviewPicture(doc, { thumbnail: side.media.thumbnail, preview: side.media.preview, cached: true }, { alt: side.title, eager: true })
    : el(doc, 'p', { className: 'muted', text: 'Preview unavailable' });
  /** @param {import('../vault/vault_duplicates.js').NearSide} side */
  const pane = (side) => {
    const stage = el(doc, 'div', { className: 'zoom-stage' }, picture(side));
    return { pane: previewFrame(el(doc, 'div', { className: 'zoom-pane overlay-pane' }, stage)), stage };
  };
  const a = pane(left);
  const b = pane(right);
  const overlayStage = el(doc, 'div', { className: 'zoom-stage overlay-stack' }, picture(left),
    el(doc, 'div', { className: 'overlay-top' }, picture(right)));
  const overlayPane = previewFrame(el(doc, 'div', { className: 'zoom-pane overlay-pane', hidden: true }, overlayStage));
  const top = /** @type {HTMLElement} */ (overlayStage.querySelector('.overlay-top'));

  // Scrolling one pane moves the other; the echo of that move is ignored.
  let echo = false;
  /** @param {HTMLElement} from @param {HTMLElement} to */
  const follow = (from, to) => from.addEventListener('scroll', () => {
    if (echo) { echo = false; return; }
    echo = true;
    to.scrollLeft = from.scrollLeft;
    to.scrollTop = from.scrollTop;
  });
  follow(a.pane, b.pane);
  follow(b.pane, a.pane);

  const zoom = el(doc, 'input', { type: 'range', className: 'overlay-zoom', attrs: {
    min: String(ZOOM_PERCENT.min), max: String(ZOOM_PERCENT.max), step: String(ZOOM_PERCENT.step), value: '100', 'aria-label': 'Zoom' } });
  const zoomOut = el(doc, 'output', { text: '100%' });
  zoom.addEventListener('input', () => {
    const percent = Math.min(ZOOM_PERCENT.max, Math.max(ZOOM_PERCENT.min, Number(zoom.value) || 100));
    zoomOut.textContent = `${percent}%`;
    for (const stage of [a.stage, b.stage, overlayStage]) stage.style.setProperty('--zoom', String(percent / 100));
  });

  const opacity = el(doc, 'input', { type: 'range', className: 'overlay-opacity', attrs: {
    min: '0', max: '100', step: '1', value: '50', 'aria-label': 'Opacity of the right picture' } });
  const opacityOut = el(doc, 'output', { text: '50%' });
  const setOpacity = () => {
    opacityOut.textContent = `${opacity.value}%`;
    top.style.opacity = String(Number(opacity.value) / 100);
  };
  opacity.addEventListener('input', setOpacity);
  setOpacity();
  const opacityLabel = el(doc, 'label', { className: 'choice', hidden: true }, 'Opacity ', opacity, opacityOut);

  const overlay = el(doc, 'input', { type: 'checkbox' });
  const sideBySide = el(doc, 'div', { className: 'overlay-pair' }, a.pane, b.pane);
  overlay.addEventListener('change', () => {
    sideBySide.hidden = overlay.checked;
    overlayPane.hidden = !overlay.checked;
    opacityLabel.hidden = !overlay.checked;
  });

  return el(doc, 'div', { className: 'overlay-compare' },
    el(doc, 'div', { className: 'overlay-controls' },
      el(doc, 'label', { className: 'choice' }, 'Zoom ', zoom, zoomOut),
      el(doc, 'label', { className: 'choice' }, overlay, ' Overlay previews'),
      opacityLabel),
    sideBySide, overlayPane);
}
