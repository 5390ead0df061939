// The results grid and its one owner. It draws each loaded asset's card once, in its final form,
// knows where every card sits in the view chosen (the mosaic's justified rows, Large, List), and
// keeps in the document only the cards near what the results show, over the scroll height of
// them all. Selection boxes, the grid's keyboard, the gallery views and the card size are its own.

import { createCard, mainFile, showStar } from './card.js';
import {
  aspectOf, cardInNextRow, cardsBetween, largeHeight, mosaicPositions, rowHeight, stackPositions,
} from './grid_layout.js';
import { CARD_SIZE, clampSize } from '../core/personal.js';
import { EVENTS } from '../core/events.js';

/** @typedef {import('../vault/vault.js').Asset} Asset */
/** @typedef {import('./grid_layout.js').GridPositions} GridPositions */
/** @typedef {'mosaic' | 'preview' | 'list'} GalleryView */

export const GALLERY_VIEWS = Object.freeze(/** @type {[GalleryView, string, string][]} */ ([
  ['mosaic', 'Mosaic', 'Equal-height previews with original image proportions'],
  ['preview', 'Large', 'Large previews fitted inside the window'],
  ['list', 'List', 'Compact rows with artwork details'],
]));

/** Cards are kept in the document this far above and below what the results show. */
export const WINDOW_MARGIN = 1800;
/** Cards that left the document are kept this many at most, to come back without being drawn again. */
export const SPARE_CARDS = 240;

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
 * @param {import('../core/personal.js').PersonalService} deps.personal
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
  /** @type {Map<number, HTMLElement>} the cards in the document, by index */
  const mounted = new Map();
  /** @type {Map<number, HTMLElement>} cards that left the document, by index, the oldest first */
  const spare = new Map();
  /** The selected ids, as a set for drawing cards. */
  let selected = new Set(store.state.selection);
  /** The card that takes the grid's one tab stop. */
  let focusIndex = 0;
  /** @type {Partial<Record<GalleryView, number>>} what a card adds to its picture, measured per view */
  const chrome = {};
  let frame = 0;
  let lastWidth = -1;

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
    if (changed) unmountAll();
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
    const band = shown();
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
      renderWindow();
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
    for (const [i, card] of mounted) place(card, i);
    if (kept && kept.index < assets.length) {
      const moved = at.y[kept.index] - shown().top - kept.offset;
      if (Math.abs(moved) >= 1) scroller.scrollTop += moved;
    }
    renderWindow();
  }

  /** @param {HTMLElement} card @param {number} i */
  function place(card, i) {
    card.style.transform = `translate(${at.x[i]}px, ${at.y[i]}px)`;
    card.style.width = `${at.width[i]}px`;
    card.style.height = `${at.height[i]}px`;
  }

  /** A card for index `i`: one that left the document lately, brought up to date, else a new one. @param {number} i */
  function cardAt(i) {
    const kept = spare.get(i);
    if (kept) {
      spare.delete(i);
      if (kept.dataset.id === assets[i].id) {
        const on = selected.has(assets[i].id);
        kept.classList.toggle('selected', on);
        /** @type {HTMLInputElement} */ (kept.querySelector('.card-check')).checked = on;
        kept.setAttribute('aria-setsize', String(assets.length));
        showStar(/** @type {HTMLElement} */ (kept.querySelector('.card-star')), assets[i].starred);
        /** @type {HTMLElement} */ (kept.querySelector('.card-open')).tabIndex = i === focusIndex ? 0 : -1;
        place(kept, i);
        return kept;
      }
    }
    return drawCard(i);
  }

  /** @param {number} i */
  function drawCard(i) {
    const asset = assets[i];
    const card = createCard(doc, asset, i, selected.has(asset.id));
    card.setAttribute('role', 'listitem');
    card.setAttribute('aria-setsize', String(assets.length));
    card.setAttribute('aria-posinset', String(i + 1));
    card.dataset.index = String(i);
    /** @type {HTMLElement} */ (card.querySelector('.card-open')).tabIndex = i === focusIndex ? 0 : -1;
    place(card, i);
    return card;
  }

  /** The grid's top in the scroller's content. */
  function gridTop() {
    return grid.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
  }

  /** The band of grid pixels the results show. */
  function shown() {
    const top = scroller.scrollTop - gridTop();
    return { top, bottom: top + scroller.clientHeight };
  }

  /** Puts in the document the cards within the margin around the view, and only those. */
  function renderWindow() {
    const count = assets.length;
    const band = shown();
    const range = count ? cardsBetween(at, count, band.top - WINDOW_MARGIN, band.bottom + WINDOW_MARGIN) : { first: 0, last: -1 };
    // The focused card stays, so that the keyboard never loses its place.
    const keep = doc.activeElement && grid.contains(doc.activeElement) ? Number(/** @type {HTMLElement} */ (
      doc.activeElement.closest('.card'))?.dataset.index) : NaN;
    for (const [i, card] of mounted) {
      if ((i < range.first || i > range.last) && i !== keep) {
        card.remove();
        mounted.delete(i);
        spare.set(i, card);
        if (spare.size > SPARE_CARDS) spare.delete(/** @type {number} */ (spare.keys().next().value));
      }
    }
    if (range.last < range.first) return;
    // Kept cards inside the range run from `low` to `high`; new ones go before and after them, and
    // all of them before a focused card kept below the range.
    const kept = [...mounted.keys()].sort((x, y) => x - y);
    const low = kept.find((k) => k >= range.first && k <= range.last);
    const high = [...kept].reverse().find((k) => k >= range.first && k <= range.last);
    const beyond = kept.find((k) => k > range.last);
    const before = doc.createDocumentFragment();
    const after = doc.createDocumentFragment();
    for (let i = range.first; i <= range.last; i += 1) {
      if (mounted.has(i)) continue;
      const card = cardAt(i);
      mounted.set(i, card);
      (low === undefined || i < low ? before : after).append(card);
    }
    const end = beyond === undefined ? null : mounted.get(beyond) || null;
    if (before.childNodes.length) grid.insertBefore(before, low === undefined ? end : mounted.get(low) || null);
    if (after.childNodes.length) grid.insertBefore(after, high === undefined ? end : mounted.get(high)?.nextSibling || null);
  }

  function unmountAll() {
    for (const card of mounted.values()) card.remove();
    mounted.clear();
    spare.clear();
  }

  /**
   * Scrolls as little as needed for card `i` to show whole, then makes sure it is in the document.
   * @param {number} i
   */
  function reveal(i) {
    const band = shown();
    const top = at.y[i];
    const bottom = top + at.height[i];
    if (top < band.top) scroller.scrollTop += top - band.top;
    else if (bottom > band.bottom) scroller.scrollTop += Math.min(bottom - band.bottom, top - band.top);
    renderWindow();
    return mounted.get(i) || null;
  }

  /** @param {number} i */
  function focusCard(i) {
    const card = reveal(i);
    const open = /** @type {HTMLElement | null} */ (card?.querySelector('.card-open') || null);
    if (!open) return;
    const old = mounted.get(focusIndex)?.querySelector('.card-open');
    if (old instanceof HTMLElement) old.tabIndex = -1;
    focusIndex = i;
    open.tabIndex = 0;
    open.focus({ preventScroll: true });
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
      unmountAll();
      focusIndex = 0;
      scroller.scrollTop = 0;
    }
    for (const card of mounted.values()) card.setAttribute('aria-setsize', String(assets.length));
    relayout({ keepPlace: append });
    grid.setAttribute('aria-busy', 'false');
  });
  store.on(EVENTS.loading, () => grid.setAttribute('aria-busy', 'true'));

  store.on('change:selection', () => {
    selected = new Set(store.state.selection);
    for (const card of mounted.values()) {
      const on = selected.has(card.dataset.id || '');
      card.classList.toggle('selected', on);
      const check = /** @type {HTMLInputElement} */ (card.querySelector('.card-check'));
      if (check.checked !== on) check.checked = on;
    }
  });

  grid.addEventListener('change', (event) => {
    const check = /** @type {HTMLElement} */ (event.target);
    if (!(check instanceof HTMLInputElement) || !check.classList.contains('card-check')) return;
    selection.toggle(/** @type {HTMLElement} */ (check.closest('.card')).dataset.id || '', check.checked);
  });

  // Selection as in desktop libraries: a click selects the card alone and inspects it,
  // Shift-click selects the range from the last clicked card, Ctrl/Cmd-click adds or removes one.
  /** The card a Shift-click's range starts from. */
  let rangeFrom = -1;
  grid.addEventListener('mousedown', (event) => {
    // Shift would otherwise extend the page's text selection over the cards.
    if (event.shiftKey && /** @type {HTMLElement} */ (event.target).closest('.card-open')) event.preventDefault();
  });
  grid.addEventListener('click', (event) => {
    const open = /** @type {HTMLElement} */ (event.target).closest('.card-open');
    if (!open) return;
    const card = /** @type {HTMLElement} */ (open.closest('.card'));
    const index = Number(card.dataset.index) || 0;
    const id = card.dataset.id;
    focusIndex = index;
    if (!id) return;
    if (event.shiftKey && rangeFrom >= 0 && rangeFrom < assets.length) {
      selection.range(rangeFrom, index);
      focusCard(index);
      return;
    }
    rangeFrom = index;
    if (event.ctrlKey || event.metaKey) {
      selection.toggle(id);
      focusCard(index);
      return;
    }
    selection.select([id]);
    commands.inspect(id, 'push');
  });

  // Arrows move between cards, up and down by a row; Space opens the large viewer.
  keyboard.on('grid', (event) => {
    const target = /** @type {HTMLElement} */ (event.target);
    const card = grid.contains(target) ? /** @type {HTMLElement | null} */ (target.closest('.card-open')?.closest('.card') || null) : null;
    if (!card) return false;
    const index = Number(card.dataset.index);
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'a') {
      // The loaded assets, not the page's text.
      event.preventDefault();
      selection.selectLoaded();
      return true;
    }
    if (event.key === ' ') {
      event.preventDefault();
      const id = card.dataset.id;
      if (id) {
        commands.inspect(id, 'push');
        if (owned('openViewer')) commands.openViewer(id);
      }
      return true;
    }
    const count = assets.length;
    /** @type {Record<string, () => number>} */
    const moves = {
      ArrowLeft: () => Math.max(0, index - 1),
      ArrowRight: () => Math.min(count - 1, index + 1),
      ArrowUp: () => cardInNextRow(at, count, index, -1),
      ArrowDown: () => cardInNextRow(at, count, index, 1),
    };
    const move = moves[event.key];
    if (!move) return false;
    // The arrows are the grid's here: the inspector's own stepping leaves them alone.
    event.preventDefault();
    const next = move();
    if (next === index) return true;
    focusCard(next);
    // With the inspector open, the inspected asset follows the focus.
    if (store.state.inspectorOpen) commands.inspect(assets[next].id, 'push');
    return true;
  });

  // The inspected card keeps the grid's tab stop, and focus comes back to it when the inspector
  // or a dialog (the large viewer) closes and leaves focus nowhere.
  store.on('change:inspected', () => {
    const i = assets.findIndex((a) => a.id === store.state.inspected);
    if (i >= 0) focusIndex = i;
  });
  /** Whether a dialog is open, as the last announcement said. */
  let dialogOpen = false;
  const focusBack = () => {
    const active = doc.activeElement;
    if (active && active !== doc.body && active.isConnected && !active.closest('[hidden], [inert]')) return;
    if (store.state.workspace !== 'find' || dialogOpen || !(focusIndex < assets.length)) return;
    // The closing element leaves the document (or its box) only after this moment.
    requestAnimationFrame(() => {
      const now = doc.activeElement;
      if (now && now !== doc.body && now.isConnected && !now.closest('[hidden], [inert]')) return;
      focusCard(focusIndex);
    });
  };
  store.on('change:inspectorOpen', () => { if (!store.state.inspectorOpen) focusBack(); });
  store.on(EVENTS.dialogChange, (/** @type {{name: string | null}} */ { name }) => {
    dialogOpen = name !== null;
    focusBack();
  });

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

  scroller.addEventListener('scroll', renderWindow, { passive: true });
  new ResizeObserver(() => {
    if (grid.clientWidth === lastWidth) return;
    lastWidth = grid.clientWidth;
    schedule();
  }).observe(grid);
  win.addEventListener('resize', () => {
    if (view !== 'mosaic') schedule();
    else renderWindow();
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
      const { bottom } = shown();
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
    reveal: (index) => reveal(index),
  };
}

/** @typedef {ReturnType<typeof mountGrid>} Grid */
