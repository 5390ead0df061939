// The gallery's three views: the mosaic of justified rows, Large previews fitted to the window,
// and compact rows. The choice is kept in the personal layout; the card-size control belongs to
// the mosaic alone.

import { CARD_SIZE, clampSize } from '../core/personal.js';
import { mainFile } from './card.js';
import { aspectOf, justifyRows, largeHeight, rowHeight } from './grid_layout.js';

/** @typedef {'mosaic' | 'preview' | 'list'} GalleryView */

export const GALLERY_VIEWS = Object.freeze(/** @type {[GalleryView, string, string][]} */ ([
  ['mosaic', 'Mosaic', 'Equal-height previews with original image proportions'],
  ['preview', 'Large', 'Large previews fitted inside the window'],
  ['list', 'List', 'Compact rows with artwork details'],
]));

/**
 * A card's status line without the word "Unspecified": "Approved · Unspecified" reads "Approved".
 * @param {string} text
 */
export function footerText(text) {
  return text.split(' · ').filter((part) => part.trim() && part.trim() !== 'Unspecified').join(' · ');
}

/**
 * Gives a card its final footer: the format label and the source warning move into it, and the
 * status line drops "Unspecified". Safe to call twice.
 * @param {HTMLElement} card
 */
export function finishCard(card) {
  const footer = card.querySelector('.card-meta');
  if (!footer || card.dataset.footer === 'done') return;
  card.dataset.footer = 'done';
  const status = /** @type {HTMLElement | null} */ (footer.querySelector(':scope > span:not(.card-star)'));
  if (status) status.textContent = footerText(status.textContent || '');
  const format = card.querySelector('.card-top .card-format');
  if (format) footer.append(format);
  const warning = card.querySelector(':scope > .source-warning');
  if (warning) footer.after(warning);
}

/** @param {unknown} value @returns {GalleryView} */
export function galleryView(value) {
  return value === 'preview' || value === 'list' ? value : 'mosaic';
}

/**
 * @param {object} parts
 * @param {HTMLElement} parts.grid the results grid
 * @param {HTMLElement} parts.switcher holds one button per view (`data-gallery-view`)
 * @param {HTMLElement} parts.cardSize the card-size control (its label)
 * @param {HTMLInputElement} parts.cardSizeInput
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/personal.js').PersonalService} deps.personal
 */
export function mountGallery({ grid, switcher, cardSize, cardSizeInput }, { store, personal }) {
  const doc = grid.ownerDocument;
  const win = doc.defaultView || window;
  const buttons = /** @type {HTMLButtonElement[]} */ ([...switcher.querySelectorAll('[data-gallery-view]')]);
  /** @type {Map<string, number>} aspect ratios learned from loaded pictures, by asset id */
  const natural = new Map();
  /** @type {GalleryView} */
  let view = galleryView(store.state.personal.layout.galleryView);
  let frame = 0;
  let lastWidth = -1;

  /** @param {GalleryView} next @param {boolean} remember */
  function setView(next, remember) {
    view = next;
    grid.dataset.view = view;
    cardSize.hidden = view !== 'mosaic';
    for (const button of buttons) button.setAttribute('aria-pressed', String(button.dataset.galleryView === view));
    if (view !== 'mosaic') for (const card of cards()) card.style.removeProperty('width');
    if (remember) personal.save({ layout: { galleryView: view } });
    schedule();
  }

  const cards = () => /** @type {HTMLElement[]} */ ([...grid.querySelectorAll(':scope > .card')]);

  /** Lays the view out on the next animation frame; several asks before it give one layout. */
  function schedule() {
    if (frame) return;
    frame = win.requestAnimationFrame(() => {
      frame = 0;
      layout();
    });
  }

  function layout() {
    if (view === 'mosaic') layoutMosaic();
    else if (view === 'preview') layoutLarge();
  }

  function layoutMosaic() {
    const list = cards();
    const size = clampSize(cardSizeInput.value, CARD_SIZE);
    const height = rowHeight(size);
    grid.style.setProperty('--row-height', `${height}px`);
    const byId = new Map(store.state.assets.map((a) => [a.id, a]));
    const aspects = new Float64Array(list.length);
    list.forEach((card, i) => {
      const id = card.dataset.id || '';
      const known = natural.get(id);
      if (known) {
        aspects[i] = known;
      } else {
        const asset = byId.get(id);
        const file = asset ? mainFile(asset) : null;
        aspects[i] = aspectOf(file?.width, file?.height);
      }
    });
    const gap = parseFloat(win.getComputedStyle(grid).columnGap) || 0;
    const { widths } = justifyRows(aspects, grid.clientWidth, height, gap);
    list.forEach((card, i) => {
      card.style.width = `${Math.floor(widths[i] * 100) / 100}px`;
    });
  }

  function layoutLarge() {
    const top = grid.getBoundingClientRect().top + (grid.closest('.main')?.scrollTop || 0);
    const caption = /** @type {HTMLElement | null} */ (grid.querySelector('.card-body'));
    const captionHeight = caption && caption.offsetHeight > 0 ? caption.offsetHeight : null;
    grid.style.setProperty('--large-height', `${largeHeight(win.innerHeight, top, captionHeight)}px`);
  }

  for (const button of buttons) {
    button.addEventListener('click', () => {
      if (button.dataset.galleryView !== view) setView(galleryView(button.dataset.galleryView), true);
    });
  }
  // A card's picture, once loaded, gives its own proportions.
  grid.addEventListener('load', (event) => {
    const img = /** @type {HTMLElement} */ (event.target);
    if (!(img instanceof HTMLImageElement) || !img.naturalWidth || !img.naturalHeight) return;
    const id = /** @type {HTMLElement | null} */ (img.closest('.card'))?.dataset.id;
    if (!id) return;
    const aspect = img.naturalWidth / img.naturalHeight;
    if (natural.get(id) === aspect) return;
    natural.set(id, aspect);
    if (view === 'mosaic') schedule();
  }, true);
  new ResizeObserver(() => {
    if (grid.clientWidth === lastWidth) return;
    lastWidth = grid.clientWidth;
    schedule();
  }).observe(grid);
  win.addEventListener('resize', () => {
    if (view === 'preview') schedule();
  });
  cardSizeInput.addEventListener('input', schedule);
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) if (node instanceof HTMLElement && node.classList.contains('card')) finishCard(node);
    }
    schedule();
  }).observe(grid, { childList: true });
  for (const card of cards()) finishCard(card);
  store.on('change:personal', () => {
    const stored = galleryView(store.state.personal.layout.galleryView);
    if (stored !== view) setView(stored, false);
    else schedule();
  });
  setView(view, false);
  return { setView, layout };
}
