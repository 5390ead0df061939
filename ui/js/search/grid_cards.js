// The results' cards in the document: only those near what the results show, each drawn once in
// its final form and placed where the layout says; cards that leave are kept a while to come back
// without being drawn again. The selection marks and the grid's one tab stop are drawn here.

import { createCard, showStar } from './card.js';
import { cardsBetween } from './grid_layout.js';

/** @typedef {import('../vault/vault.js').Asset} Asset */
/** @typedef {import('./grid_layout.js').GridPositions} GridPositions */
/** @typedef {{assets: Asset[], at: GridPositions}} Laid what the cards are drawn from: the loaded assets and their places */

/** Cards are kept in the document this far above and below what the results show. */
export const WINDOW_MARGIN = 1800;
/** Cards that left the document are kept this many at most, to come back without being drawn again. */
export const SPARE_CARDS = 240;

/**
 * @param {object} parts
 * @param {HTMLElement} parts.grid the results grid
 * @param {HTMLElement} parts.scroller the element the results scroll in
 * @param {() => Laid} laid the loaded assets and their places, now
 * @param {readonly string[]} selection the selected ids at start
 */
export function createGridCards({ grid, scroller }, laid, selection) {
  const doc = grid.ownerDocument;
  /** @type {Map<number, HTMLElement>} the cards in the document, by index */
  const mounted = new Map();
  /** @type {Map<number, HTMLElement>} cards that left the document, by index, the oldest first */
  const spare = new Map();
  /** The selected ids, as a set for drawing cards. */
  let selected = new Set(selection);
  /** The card that takes the grid's one tab stop. */
  let tabStop = 0;

  /** @param {HTMLElement} card @param {number} i @param {GridPositions} at */
  function place(card, i, at) {
    card.style.transform = `translate(${at.x[i]}px, ${at.y[i]}px)`;
    card.style.width = `${at.width[i]}px`;
    card.style.height = `${at.height[i]}px`;
  }

  /**
   * A card for index `i`: one that left the document lately, brought up to date, else a new one.
   * @param {Laid} now
   * @param {number} i
   */
  function cardAt({ assets, at }, i) {
    const kept = spare.get(i);
    if (kept) {
      spare.delete(i);
      if (kept.dataset.id === assets[i].id) {
        const on = selected.has(assets[i].id);
        kept.classList.toggle('selected', on);
        /** @type {HTMLInputElement} */ (kept.querySelector('.card-check')).checked = on;
        kept.setAttribute('aria-setsize', String(assets.length));
        showStar(/** @type {HTMLElement} */ (kept.querySelector('.card-star')), assets[i].starred);
        /** @type {HTMLElement} */ (kept.querySelector('.card-open')).tabIndex = i === tabStop ? 0 : -1;
        place(kept, i, at);
        return kept;
      }
    }
    return drawCard({ assets, at }, i);
  }

  /** @param {Laid} now @param {number} i */
  function drawCard({ assets, at }, i) {
    const asset = assets[i];
    const card = createCard(doc, asset, i, selected.has(asset.id));
    card.setAttribute('role', 'listitem');
    card.setAttribute('aria-setsize', String(assets.length));
    card.setAttribute('aria-posinset', String(i + 1));
    card.dataset.index = String(i);
    /** @type {HTMLElement} */ (card.querySelector('.card-open')).tabIndex = i === tabStop ? 0 : -1;
    place(card, i, at);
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
    const now = laid();
    const { assets, at } = now;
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
      const card = cardAt(now, i);
      mounted.set(i, card);
      (low === undefined || i < low ? before : after).append(card);
    }
    const end = beyond === undefined ? null : mounted.get(beyond) || null;
    if (before.childNodes.length) grid.insertBefore(before, low === undefined ? end : mounted.get(low) || null);
    if (after.childNodes.length) grid.insertBefore(after, high === undefined ? end : mounted.get(high)?.nextSibling || null);
  }

  return {
    renderWindow,
    shown,
    /** Takes every card out of the document and forgets the spare ones. */
    unmountAll() {
      for (const card of mounted.values()) card.remove();
      mounted.clear();
      spare.clear();
    },
    /** Moves the cards in the document to their places. */
    placeAll() {
      const { at } = laid();
      for (const [i, card] of mounted) place(card, i, at);
    },
    /** Tells the cards in the document how many there are. @param {number} count */
    setCount(count) {
      for (const card of mounted.values()) card.setAttribute('aria-setsize', String(count));
    },
    /** Marks the selected cards. @param {readonly string[]} ids */
    markSelected(ids) {
      selected = new Set(ids);
      for (const card of mounted.values()) {
        const on = selected.has(card.dataset.id || '');
        card.classList.toggle('selected', on);
        const check = /** @type {HTMLInputElement} */ (card.querySelector('.card-check'));
        if (check.checked !== on) check.checked = on;
      }
    },
    /** The card of index `i` in the document, or null. @param {number} i */
    mountedAt: (i) => mounted.get(i) || null,
    /** The index of the card that takes the grid's one tab stop. */
    tabStop: () => tabStop,
    /** Names card `i` the one that takes the tab stop when it is drawn next. @param {number} i */
    setTabStop(i) {
      tabStop = i;
    },
  };
}

/** @typedef {ReturnType<typeof createGridCards>} GridCards */
