// Where the results' cards sit, as numbers: the mosaic's justified rows (every picture keeps its
// proportions, each row one height near the card size's row height, full rows flush with the
// grid's right edge), one card per row for Large and List, and the searches the windowed grid
// and its keyboard make over those positions.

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

/**
 * @typedef {object} GridPositions where each card sits, by index, in the grid's own pixels
 * @property {Float64Array} x
 * @property {Float64Array} y
 * @property {Float64Array} width
 * @property {Float64Array} height the card's height: its picture's plus the chrome's
 * @property {number} total the height of all cards
 */

/** @param {number} n @returns {GridPositions} */
function positions(n) {
  return { x: new Float64Array(n), y: new Float64Array(n), width: new Float64Array(n), height: new Float64Array(n), total: 0 };
}

/**
 * The mosaic's justified rows: each row's pictures share one height and keep their proportions,
 * and a full row ends flush with the grid's right edge. A row takes cards from the left at the
 * target height; at the card that no longer fits, the row closes before or after it, whichever
 * keeps the row's height nearer the target. The last row keeps the target height.
 * @param {ArrayLike<number>} aspects width over height of each card's picture
 * @param {number} width the grid's width
 * @param {number} target the row height aimed at
 * @param {number} gap pixels between cards, across and down
 * @param {number} chrome the height a card adds to its picture (its top line and caption)
 * @returns {GridPositions}
 */
export function mosaicPositions(aspects, width, target, gap, chrome) {
  const n = aspects.length;
  const out = positions(n);
  if (!n || !(width > 0) || !(target > 0)) return out;
  const natural = (/** @type {number} */ i) => (aspects[i] > 0 ? aspects[i] : DEFAULT_ASPECT) * target;
  let top = 0;
  let start = 0;
  let sum = 0;  // natural widths of the open row, without gaps
  /** Lays cards start..end-1 out as one row, scaled by `scale`. @param {number} end @param {number} scale */
  const close = (end, scale) => {
    const picture = target * scale;
    let left = 0;
    for (let j = start; j < end; j += 1) {
      const w = natural(j) * scale;
      out.x[j] = left;
      out.y[j] = top;
      out.width[j] = w;
      out.height[j] = picture + chrome;
      left += w + gap;
    }
    top += picture + chrome + gap;
    start = end;
    sum = 0;
  };
  /** The scale that makes `count` cards of natural width `total` fill the row. @param {number} count @param {number} total */
  const fill = (count, total) => Math.max(1, width - (count - 1) * gap) / total;
  for (let i = 0; i < n; i += 1) {
    const w = natural(i);
    const count = i - start;
    if (count > 0 && sum + w + count * gap > width) {
      const before = fill(count, sum);
      const after = fill(count + 1, sum + w);
      if (Math.abs(Math.log(after)) < Math.abs(Math.log(before))) {
        sum += w;
        close(i + 1, after);
        continue;
      }
      close(i, before);
    }
    sum += w;
  }
  // The last row keeps the target height unless it is wider than the grid (one very wide picture).
  if (start < n) close(n, Math.min(1, fill(n - start, sum)));
  out.total = Math.max(0, top - gap);
  return out;
}

/**
 * One card per row, each `cardHeight` pixels high and as wide as the grid (Large and List).
 * @param {number} n
 * @param {number} width
 * @param {number} cardHeight
 * @param {number} gap
 * @returns {GridPositions}
 */
export function stackPositions(n, width, cardHeight, gap) {
  const out = positions(n);
  for (let i = 0; i < n; i += 1) {
    out.y[i] = i * (cardHeight + gap);
    out.width[i] = width;
    out.height[i] = cardHeight;
  }
  out.total = n ? n * (cardHeight + gap) - gap : 0;
  return out;
}

/**
 * The cards that meet the band from `from` to `to` (grid pixels), as the first and last index
 * (last < first when none does). Rows run down in index order, so both ends are binary searches.
 * @param {GridPositions} at
 * @param {number} count how many cards are laid out
 * @param {number} from
 * @param {number} to
 */
export function cardsBetween(at, count, from, to) {
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (at.y[mid] + at.height[mid] <= from) lo = mid + 1;
    else hi = mid;
  }
  const first = lo;
  hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (at.y[mid] < to) lo = mid + 1;
    else hi = mid;
  }
  return { first, last: lo - 1 };
}

/**
 * The card one row up (-1) or down (+1) from `index`, at the same place along its row (or the
 * row's last card when the row is shorter); `index` itself at either end.
 * @param {GridPositions} at
 * @param {number} count
 * @param {number} index
 * @param {-1 | 1} direction
 */
export function cardInNextRow(at, count, index, direction) {
  const rowStart = (/** @type {number} */ i) => {
    let s = i;
    while (s > 0 && at.y[s - 1] === at.y[i]) s -= 1;
    return s;
  };
  const rowEnd = (/** @type {number} */ i) => {
    let e = i;
    while (e < count - 1 && at.y[e + 1] === at.y[i]) e += 1;
    return e;
  };
  const start = rowStart(index);
  const place = index - start;
  if (direction > 0) {
    const next = rowEnd(index) + 1;
    if (next >= count) return index;
    return Math.min(next + place, rowEnd(next));
  }
  if (start === 0) return index;
  const previous = rowStart(start - 1);
  return Math.min(previous + place, start - 1);
}
