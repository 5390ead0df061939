// The mosaic's justified rows: every picture keeps its proportions at one shared row height;
// cards fill a row from the left until the next would not fit, and a full row's cards share
// out the space left over so that the row ends flush with the grid's right edge.

/** Aspect ratio of a picture whose size is not known. */
export const DEFAULT_ASPECT = 4 / 3;
export const MIN_ROW_HEIGHT = 80;

/** The shared row height for a card size. @param {number} cardSize */
export function rowHeight(cardSize) {
  return Math.max(MIN_ROW_HEIGHT, cardSize * 0.72);
}

/**
 * Width over height, or the default when either is missing or not positive.
 * @param {unknown} width
 * @param {unknown} height
 */
export function aspectOf(width, height) {
  const w = Number(width);
  const h = Number(height);
  return Number.isFinite(w) && Number.isFinite(h) && w > 0 && h > 0 ? w / h : DEFAULT_ASPECT;
}

/**
 * The width of each card, in order, for a grid `width` pixels wide with `gap` pixels between
 * cards. Rows that were closed because the next card did not fit are stretched to the full
 * width; the last row keeps its natural widths. A card wider than the grid gets the grid's width.
 * @param {ArrayLike<number>} aspects width over height of each card's picture
 * @param {number} width
 * @param {number} height the shared row height
 * @param {number} gap
 * @returns {{widths: Float64Array, rows: number}}
 */
export function justifyRows(aspects, width, height, gap) {
  const n = aspects.length;
  const widths = new Float64Array(n);
  if (!n || !(width > 0)) return { widths, rows: 0 };
  let rows = 0;
  let start = 0;
  let sum = 0;  // natural widths of the row so far, without gaps
  for (let i = 0; i < n; i += 1) {
    const natural = Math.min(width, (aspects[i] > 0 ? aspects[i] : DEFAULT_ASPECT) * height);
    const count = i - start;
    if (count > 0 && sum + natural + count * gap > width) {
      // Close the row before this card and share the rest of the width out.
      const scale = (width - (count - 1) * gap) / sum;
      for (let j = start; j < i; j += 1) widths[j] *= scale;
      rows += 1;
      start = i;
      sum = 0;
    }
    widths[i] = natural;
    sum += natural;
  }
  return { widths, rows: rows + 1 };
}

/**
 * The height of a picture in the Large view: what the window leaves below the grid's top and
 * above the caption, at least the minimum row height.
 * @param {number} windowHeight
 * @param {number} gridTop the grid's top within the window
 * @param {number | null} captionHeight the laid-out caption's height, or null when none is laid out
 */
export function largeHeight(windowHeight, gridTop, captionHeight) {
  const caption = captionHeight === null ? 130 : captionHeight;
  return Math.max(MIN_ROW_HEIGHT, windowHeight - gridTop - caption - 24);
}
