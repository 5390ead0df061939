// One artwork card of the results grid. Everything the server wrote is set as text or attributes.

import { SOURCE_STATE_LABELS, VISUAL_FORMATS } from '../model/fields.js';
import { createPreviewPicture, assetPicture } from '../previews/picture.js';
import { el } from '../core/dom.js';

/** @typedef {import('../vault/vault.js').Asset} Asset */

/** Cards whose pictures load with high priority. */
export const EAGER_CARDS = 6;

/**
 * The file the card's format names: the newest revision's main file, never a flattened preview.
 * @param {Asset} asset
 */
export function mainFile(asset) {
  const files = asset.files;
  const newest = asset.revisions[0] || null;
  const usable = files.filter((f) => f && f.role !== 'Flattened preview');
  return (newest && usable.find((f) => f.revision_id === newest.id)) || usable[0] || files[0] || null;
}

/** @param {unknown} value @returns {string[]} */
function list(value) {
  if (Array.isArray(value)) return value.filter((v) => v !== null && v !== undefined && v !== '').map(String);
  return value === null || value === undefined || value === '' ? [] : [String(value)];
}

/**
 * A card's status line without the word "Unspecified": "Approved · Unspecified" reads "Approved".
 * @param {string} text
 */
export function footerText(text) {
  return text.split(' · ').filter((part) => part.trim() && part.trim() !== 'Unspecified').join(' · ');
}

/**
 * Shows a star toggle (on a card or in the inspector) as on or off.
 * @param {HTMLElement} star
 * @param {boolean} on
 */
export function showStar(star, on) {
  star.classList.toggle('on', on);
  star.textContent = on ? '★' : '☆';
  star.setAttribute('aria-pressed', String(on));
  star.setAttribute('aria-label', 'Favorite');
  star.title = on ? 'In your favorites: click or press F to remove' : 'Add to your favorites (F)';
}

/**
 * Builds a card in its final form: the selection box and revision count on top, the picture,
 * then the caption (title, suggested tags and match reason, credits, the footer with the star,
 * status and format label, and the source warning).
 * @param {Document} doc
 * @param {Asset} asset
 * @param {number} index position in the results
 * @param {boolean} selected
 */
export function createCard(doc, asset, index, selected) {
  const meta = asset.metadata;
  const id = asset.id;
  const title = meta.title || 'Untitled';
  const file = mainFile(asset);
  const format = String(file?.format || '').toUpperCase();

  const card = el(doc, 'article', { className: selected ? 'card selected' : 'card', data: { id } });

  const top = el(doc, 'div', { className: 'card-top' });
  const check = el(doc, 'input', { className: 'card-check', type: 'checkbox', attrs: { 'aria-label': `Select ${title}` } });
  check.checked = selected;
  top.append(check, el(doc, 'span', { className: 'card-rev', text: `${asset.revisions.length} REV` }));
  card.append(top);

  const mediaBox = el(doc, 'div', { className: 'card-media' });
  const open = el(doc, 'button', { className: 'card-open', type: 'button', attrs: { 'aria-label': `Inspect ${title}` } });
  open.tabIndex = index === 0 ? 0 : -1;
  const frame = el(doc, 'div', { className: 'frame' });
  const img = createPreviewPicture(doc, assetPicture(asset, file?.bytes), {
    alt: title, native: true, eager: index < EAGER_CARDS,
  });
  if (img) {
    frame.classList.add('skeleton');
    frame.append(img);
  } else {
    // The button's name is its visible text, after what pressing it does.
    open.removeAttribute('aria-label');
    const none = el(doc, 'div', { className: 'no-preview' });
    none.append(el(doc, 'span', { className: 'visually-hidden', text: `Inspect ${title}: ` }));
    none.append(el(doc, 'strong', { text: format || 'FILE' }), ' ');
    none.append(el(doc, 'span', { text: VISUAL_FORMATS.has(format) ? 'Viewing decoder needed · Open details' : 'File · Open details' }));
    frame.append(none);
  }
  open.append(frame);
  mediaBox.append(open);
  card.append(mediaBox);

  // Each caption line keeps to one line, so that every card has the same height; a line too long
  // for its card ends in an ellipsis and holds its whole text as its tooltip.
  const body = el(doc, 'div', { className: 'card-body' });
  body.append(el(doc, 'h3', { className: 'card-title', text: title, attrs: { title } }));
  const extra = el(doc, 'p', { className: 'card-extra' });
  const suggestions = asset.suggestions.slice(0, 2).map((s) => `✧ ${s.value}`);
  if (suggestions.length) {
    const tags = el(doc, 'span', { className: 'card-suggested' });
    for (const text of suggestions) tags.append(el(doc, 'span', { text }));
    extra.append(tags);
  }
  if (asset.matchReason) extra.append(el(doc, 'span', { className: 'card-reason', text: asset.matchReason }));
  const extraText = [...suggestions, asset.matchReason].filter(Boolean).join(' ');
  if (extraText) extra.title = extraText;
  body.append(extra);
  const artists = list(meta.artists);
  const studios = list(meta.studios);
  const credits = [artists.length ? artists.join(', ') : 'Uncredited'];
  if (studios.length) credits.push(studios.join(', '));
  else if (meta.kind) credits.push(String(meta.kind));
  body.append(el(doc, 'p', { className: 'card-credits', text: credits.join(' · '), attrs: { title: credits.join(' · ') } }));
  const line = el(doc, 'p', { className: 'card-meta' });
  const star = el(doc, 'button', { type: 'button', className: 'card-star' });
  // The cards' keyboard way to the star is the F key on the focused card, so it is no tab stop.
  star.tabIndex = -1;
  showStar(star, asset.starred);
  const completion = meta.completion === null || meta.completion === undefined || meta.completion === ''
    ? 'Unspecified' : `${meta.completion}%`;
  const status = footerText(`${meta.status || 'Unspecified'} · ${completion}`);
  line.append(star, el(doc, 'span', { className: 'card-status', text: status, attrs: { title: status } }));
  line.append(el(doc, 'span', { className: 'card-format', text: format || '—' }));
  body.append(line);
  const state = asset.sourceState?.state;
  const warning = state && /** @type {Record<string,string>} */ (SOURCE_STATE_LABELS)[state];
  body.append(el(doc, 'p', { className: warning ? 'card-warning source-warning' : 'card-warning', text: warning || '', attrs: warning ? { title: warning } : {} }));
  card.append(body);
  return card;
}
