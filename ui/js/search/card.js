// One artwork card of the results grid. Everything the server wrote is set as text or attributes.

import { SOURCE_STATE_LABELS, VISUAL_FORMATS } from './fields.js';

/** @typedef {import('../core/store.js').Asset} Asset */

/** Cards whose pictures load with high priority. */
export const EAGER_CARDS = 6;

/**
 * The file the card's format names: the newest revision's main file, never a flattened preview.
 * @param {Asset} asset
 */
export function mainFile(asset) {
  const files = Array.isArray(asset.files) ? asset.files : [];
  const newest = Array.isArray(asset.revisions) ? asset.revisions[0] : null;
  const usable = files.filter((f) => f && f.role !== 'Flattened preview');
  return (newest && usable.find((f) => f.revision_id === newest.id)) || usable[0] || files[0] || null;
}

/** @param {unknown} value @returns {string[]} */
function list(value) {
  if (Array.isArray(value)) return value.filter((v) => v !== null && v !== undefined && v !== '').map(String);
  return value === null || value === undefined || value === '' ? [] : [String(value)];
}

/**
 * @param {Document} doc
 * @param {string} tag
 * @param {string} className
 * @param {string} [text]
 */
function el(doc, tag, className, text) {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/**
 * Builds a card.
 * @param {Document} doc
 * @param {Asset} asset
 * @param {number} index position in the results
 * @param {boolean} selected
 */
export function createCard(doc, asset, index, selected) {
  const meta = asset.metadata || {};
  const media = asset.media || {};
  const id = String(asset.id);
  const title = String(meta.title || asset.title || 'Untitled');
  const file = mainFile(asset);
  const format = String(file?.format || '').toUpperCase();

  const card = el(doc, 'article', 'card');
  card.dataset.id = id;
  card.classList.toggle('selected', selected);

  const top = el(doc, 'div', 'card-top');
  const check = /** @type {HTMLInputElement} */ (el(doc, 'input', 'card-check'));
  check.type = 'checkbox';
  check.checked = selected;
  check.setAttribute('aria-label', `Select ${title}`);
  top.append(check, el(doc, 'span', 'card-format', format || '—'));
  const revisions = Array.isArray(asset.revisions) ? asset.revisions.length : 0;
  top.append(el(doc, 'span', 'card-rev', `${revisions} REV`));
  card.append(top);

  const mediaBox = el(doc, 'div', 'card-media');
  const open = /** @type {HTMLButtonElement} */ (el(doc, 'button', 'card-open'));
  open.type = 'button';
  open.setAttribute('aria-label', `Inspect ${title}`);
  open.tabIndex = index === 0 ? 0 : -1;
  const frame = el(doc, 'div', 'frame');
  const thumb = String(media.thumbnail || '');
  if (thumb) {
    frame.classList.add('skeleton');
    const img = /** @type {HTMLImageElement} */ (el(doc, 'img', ''));
    img.alt = title;
    img.decoding = 'async';
    img.dataset.previewSrc = thumb;
    if (media.preview && media.preview !== thumb) img.dataset.previewFull = String(media.preview);
    img.dataset.previewCached = media.thumbnailCached ? 'true' : 'false';
    img.dataset.previewBytes = String(Number(file?.bytes) || 0);
    if (media.thumbnailCached) {
      // The server has it ready: the web view fetches it by itself.
      img.dataset.previewNative = 'true';
      img.setAttribute('fetchpriority', index < EAGER_CARDS ? 'high' : 'auto');
      img.loading = index < EAGER_CARDS ? 'eager' : 'lazy';
      img.addEventListener('load', () => frame.classList.add('loaded'), { once: true });
      img.src = thumb;
    } else if (index < EAGER_CARDS) {
      img.setAttribute('fetchpriority', 'high');
    }
    frame.append(img);
  } else {
    const none = el(doc, 'div', 'no-preview');
    none.append(el(doc, 'strong', '', format || 'FILE'));
    none.append(el(doc, 'span', '', VISUAL_FORMATS.has(format) ? 'Viewing decoder needed · Open details' : 'File · Open details'));
    frame.append(none);
  }
  open.append(frame);
  mediaBox.append(open);
  card.append(mediaBox);

  const state = asset.sourceState?.state;
  const warning = state && /** @type {Record<string,string>} */ (SOURCE_STATE_LABELS)[state];
  if (warning) card.append(el(doc, 'p', 'source-warning', warning));

  const body = el(doc, 'div', 'card-body');
  body.append(el(doc, 'h3', 'card-title', title));
  const suggestions = Array.isArray(asset.suggestions) ? asset.suggestions.slice(0, 2) : [];
  if (suggestions.length) {
    const tags = el(doc, 'p', 'card-suggested');
    for (const s of suggestions) tags.append(el(doc, 'span', '', `✧ ${s.value}`));
    body.append(tags);
  }
  if (asset.matchReason) body.append(el(doc, 'p', 'card-reason', String(asset.matchReason)));
  const artists = list(meta.artists);
  const studios = list(meta.studios);
  const credits = [artists.length ? artists.join(', ') : 'Uncredited'];
  if (studios.length) credits.push(studios.join(', '));
  else if (meta.kind) credits.push(String(meta.kind));
  body.append(el(doc, 'p', 'card-credits', credits.join(' · ')));
  const line = el(doc, 'p', 'card-meta');
  const star = el(doc, 'span', `card-star${asset.starred ? ' on' : ''}`, asset.starred ? '★' : '☆');
  star.setAttribute('role', 'img');
  star.setAttribute('aria-label', asset.starred ? 'In your favorites' : 'Not in your favorites');
  const completion = meta.completion === null || meta.completion === undefined || meta.completion === ''
    ? 'Unspecified' : `${meta.completion}%`;
  line.append(star, el(doc, 'span', '', `${meta.status || 'Unspecified'} · ${completion}`));
  body.append(line);
  card.append(body);
  return card;
}
