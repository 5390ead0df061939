// The results grid and its one owner. It knows where every loaded card sits in the view chosen
// (the mosaic's justified rows, Large, List: grid_layout.js) over the scroll height of them all,
// and keeps that up to date as results, pictures, the width and the card size change. Its parts:
// the cards in the document (grid_cards.js), the focus (grid_focus.js) and the gestures that
// select and move (grid_gestures.js). The gallery views and the card size are its own.

import { createCard, mainFile } from './card.js';
import { aspectOf, cardsBetween, largeHeight, mosaicPositions, rowHeight, stackPositions } from './grid_layout.js';
import { createGridCards } from './grid_cards.js';
import { mountGridFocus } from './grid_focus.js';
import { mountGridGestures } from './grid_gestures.js';
import { CARD_SIZE, clampSize } from '../shell/personal.js';
import { EVENTS } from '../core/events.js';

/** @typedef {import('../vault/vault.js').Asset} Asset */
/** @typedef {import('./grid_layout.js').GridPositions} GridPositions */
/** @typedef {'mosaic' | 'preview' | 'list'} GalleryView */

export const GALLERY_VIEWS = Object.freeze(/** @type {[GalleryView, string, string][]} */ ([
  ['mosaic', 'Mosaic', 'Equal-height previews with original image proportions'],
  ['preview', 'Large', 'Large previews fitted inside the window'],
  ['list', 'List', 'Compact rows with artwork details'],
]));

export { WINDOW_MARGIN, SPARE_CARDS } from './grid_cards.js';

/** @param {unknown} value @returns {GalleryView} */
export function galleryView(value) {
  return value === 'preview' || value === 'list' ? value : 'mosaic';
}

/**
 * @param {object} parts
 * @param {HTMLElement} parts.grid the results grid
 * @param {HTMLElement} parts.scroller the element the results scroll in
 * @param {HTMLElement} parts.switcher holds one button per view (`data-gallery-view`)
 * @param {HTMLElement} parts.cardSize the card-size control (its label)
 * @param {HTMLInputElement} parts.cardSizeInput
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/selection.js').Selection} deps.selection
 * @param {import('../core/keyboard.js').Keyboard} deps.keyboard
 * @param {import('../shell/personal.js').PersonalService} deps.personal
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {(command: string) => boolean} deps.owned whether a command has an owner
 */
export function mountGrid({ grid, scroller, switcher, cardSize, cardSizeInput }, { store, selection, keyboard, personal, commands, owned }) {
  const doc = grid.ownerDocument;
  const win = /** @type {Window} */ (doc.defaultView);
  const buttons = /** @type {HTMLButtonElement[]} */ ([...switcher.querySelectorAll('[data-gallery-view]')]);
  grid.setAttribute('role', 'list');

  /** @type {GalleryView} */
  let view = galleryView(store.state.personal.layout.galleryView);
  /** @type {Asset[]} */
  let assets = [];
  /** @type {GridPositions} */
  let at = stackPositions(0, 0, 0, 0);
  /** @type {Map<string, number>} aspect ratios learned from loaded pictures, by asset id */
  const natural = new Map();
  /** Each loaded card's picture proportions, in order: learned, else the server's, else 4:3. */
  let aspects = new Float64Array(0);
  /** @type {Partial<Record<GalleryView, number>>} what a card adds to its picture, measured per view */
  const chrome = {};
  let frame = 0;
  let lastWidth = -1;
  const laid = () => ({ assets, at });
  const cards = createGridCards({ grid, scroller }, laid, store.state.selection);
  const focus = mountGridFocus({ grid, scroller }, { store, cards, laid });
  mountGridGestures(grid, { store, selection, keyboard, commands, owned, cards, focus, laid });

  /** The card size the control shows (it owns the value while it is dragged). */
  const size = () => clampSize(cardSizeInput.value, CARD_SIZE);

  /** @param {unknown} value */
  function showCardSize(value) {
    const px = clampSize(value, CARD_SIZE);
    cardSizeInput.value = String(px);
    doc.documentElement.style.setProperty('--card-size', `${px}px`);
  }

  /** @param {GalleryView} next @param {boolean} remember */
  function setView(next, remember) {
    const changed = next !== view;
    view = next;
    grid.dataset.view = view;
    cardSize.hidden = view !== 'mosaic';
    for (const button of buttons) button.setAttribute('aria-pressed', String(button.dataset.galleryView === view));
    if (remember) personal.save({ layout: { galleryView: view } });
    if (changed) cards.unmountAll();
    relayout({ keepPlace: changed });
  }

  /** Whether the scheduled relayout keeps the card on show in its place. */
  let keepNext = false;

  /**
   * Relayout on the next animation frame; several asks before it give one. A new card size or a
   * picture's own proportions keep the card on show in its place; a new width (the inspector,
   * the window, Back restoring a scroll position) does not.
   * @param {boolean} [keepPlace]
   */
  function schedule(keepPlace = false) {
    keepNext = keepNext || keepPlace;
    if (frame) return;
    frame = win.requestAnimationFrame(() => {
      frame = 0;
      const keep = keepNext;
      keepNext = false;
      relayout({ keepPlace: keep });
    });
  }

  /** @param {string} property */
  const px = (property) => parseFloat(win.getComputedStyle(grid).getPropertyValue(property)) || 0;

  /**
   * What a card adds to its picture in the current view, from a card drawn out of sight: its top
   * line and caption (every card has the same), or in the list its whole height.
   */
  function chromeOf() {
    const known = chrome[view];
    if (known !== undefined) return known;
    const probe = createCard(doc, assets[0], -1, false);
    // Laid out by its content: a placed card's size is contained and set from outside.
    probe.style.visibility = 'hidden';
    probe.style.contain = 'none';
    probe.style.width = `${grid.clientWidth}px`;
    probe.setAttribute('aria-hidden', 'true');
    const media = /** @type {HTMLElement} */ (probe.querySelector('.card-media'));
    if (view !== 'list') {
      media.style.flex = 'none';
      media.style.height = '100px';
    }
    grid.append(probe);
    const height = probe.getBoundingClientRect().height - (view === 'list' ? 0 : 100);
    probe.remove();
    if (height > 0) chrome[view] = height;
    return height;
  }

  /**
   * The card that should stay where it is on screen when the cards move: the inspected one when
   * it shows, else the first card that shows; with its distance from the top of the view.
   */
  function anchor() {
    const count = at.x.length;
    if (!count) return null;
    const band = cards.shown();
    const inspected = store.state.inspected ? assets.findIndex((a) => a.id === store.state.inspected) : -1;
    const showing = (/** @type {number} */ i) => i >= 0 && i < count && at.y[i] + at.height[i] > band.top && at.y[i] < band.bottom;
    const index = showing(inspected) ? inspected : cardsBetween(at, count, band.top, band.bottom).first;
    return showing(index) ? { index, offset: at.y[index] - band.top } : null;
  }

  /**
   * Where every loaded card sits now; then the cards near the view. A card that showed before
   * stays at the same place on screen.
   * @param {{keepPlace?: boolean}} [options]
   */
  function relayout({ keepPlace = false } = {}) {
    const kept = keepPlace ? anchor() : null;
    const width = grid.clientWidth;
    grid.dataset.loaded = String(assets.length);
    if (!assets.length || !width) {
      at = stackPositions(0, 0, 0, 0);
      grid.style.height = '';
      cards.renderWindow();
      return;
    }
    const gap = px('column-gap');
    const extra = chromeOf();
    if (view === 'mosaic') {
      at = mosaicPositions(aspects, width, rowHeight(size()), gap, extra);
    } else if (view === 'preview') {
      // The grid's top in the window when the results are scrolled to the top.
      const top = grid.getBoundingClientRect().top + scroller.scrollTop;
      at = stackPositions(assets.length, width, largeHeight(win.innerHeight, top, extra) + extra, gap);
    } else {
      at = stackPositions(assets.length, width, extra, px('row-gap'));
    }
    grid.style.height = `${at.total}px`;
    cards.placeAll();
    if (kept && kept.index < assets.length) {
      const moved = at.y[kept.index] - cards.shown().top - kept.offset;
      if (Math.abs(moved) >= 1) scroller.scrollTop += moved;
    }
    cards.renderWindow();
  }

  /** The proportions of the loaded cards, keeping those already known. */
  function learnAspects() {
    const known = append ? aspects.length : 0;
    const next = new Float64Array(assets.length);
    next.set(aspects.subarray(0, Math.min(known, assets.length)));
    for (let i = Math.min(known, assets.length); i < assets.length; i += 1) {
      const file = mainFile(assets[i]);
      next[i] = natural.get(assets[i].id) || aspectOf(file?.width, file?.height);
    }
    aspects = next;
  }
  let append = false;

  store.on(EVENTS.results, (detail) => {
    append = detail.append;
    assets = store.state.assets;
    learnAspects();
    if (!append) {
      cards.unmountAll();
      cards.setTabStop(0);
      scroller.scrollTop = 0;
    }
    cards.setCount(assets.length);
    relayout({ keepPlace: append });
    grid.setAttribute('aria-busy', 'false');
  });
  store.on(EVENTS.loading, () => grid.setAttribute('aria-busy', 'true'));

  store.on('change:selection', () => cards.markSelected(store.state.selection));

  // A card's picture, once loaded, gives its own proportions; a difference under 1 % (a
  // thumbnail's rounding) moves nothing.
  grid.addEventListener('load', (event) => {
    const img = /** @type {HTMLElement} */ (event.target);
    if (!(img instanceof HTMLImageElement) || !img.naturalWidth || !img.naturalHeight) return;
    const card = /** @type {HTMLElement | null} */ (img.closest('.card'));
    const i = Number(card?.dataset.index);
    if (!card || !(i >= 0) || assets[i]?.id !== card.dataset.id) return;
    const aspect = img.naturalWidth / img.naturalHeight;
    natural.set(assets[i].id, aspect);
    if (Math.abs(aspects[i] - aspect) < 0.01 * aspect) return;
    aspects[i] = aspect;
    if (view === 'mosaic') schedule(true);
  }, true);

  scroller.addEventListener('scroll', cards.renderWindow, { passive: true });
  new ResizeObserver(() => {
    if (grid.clientWidth === lastWidth) return;
    lastWidth = grid.clientWidth;
    schedule();
  }).observe(grid);
  win.addEventListener('resize', () => {
    if (view !== 'mosaic') schedule();
    else cards.renderWindow();
  });
  // The caption's height depends on the fonts; measure again once they are there.
  doc.fonts?.ready.then(() => {
    for (const key of Object.keys(chrome)) delete chrome[/** @type {GalleryView} */ (key)];
    schedule();
  });

  for (const button of buttons) {
    button.addEventListener('click', () => {
      if (button.dataset.galleryView !== view) setView(galleryView(button.dataset.galleryView), true);
    });
  }
  cardSizeInput.addEventListener('input', () => {
    showCardSize(cardSizeInput.value);
    schedule(true);
  });
  cardSizeInput.addEventListener('change', () => personal.save({ layout: { cardSize: size() } }));
  store.on('change:personal', () => {
    const { layout } = store.state.personal;
    showCardSize(layout.cardSize);
    const stored = galleryView(layout.galleryView);
    if (stored !== view) setView(stored, false);
    else schedule();
  });
  showCardSize(store.state.personal.layout.cardSize);
  setView(view, false);

  return {
    /**
     * Thumbnails of the cards whose top lies up to `px` pixels below what the results show,
     * skipping pictures the web view loads by itself; none while the grid is not shown.
     * @param {number} px
     */
    thumbnailsBelow(px) {
      if (!assets.length || !grid.getClientRects().length) return [];
      const { bottom } = cards.shown();
      const { first: from, last: to } = cardsBetween(at, assets.length, bottom, bottom + px);
      /** @type {string[]} */
      const urls = [];
      for (let i = from; i <= to; i += 1) {
        if (at.y[i] < bottom) continue;
        const { media } = assets[i];
        if (media.thumbnail && !media.thumbnailCached) urls.push(media.thumbnail);
      }
      return urls;
    },
    /** The height of the first card, or 0 before any is laid out. */
    cardHeight: () => (assets.length ? at.height[0] : 0),
    /** Scrolls card `index` into view. @param {number} index */
    reveal: (index) => focus.reveal(index),
  };
}

/** @typedef {ReturnType<typeof mountGrid>} Grid */
