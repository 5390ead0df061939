import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  aspectOf, cardInNextRow, cardsBetween, largeHeight, mosaicPositions, rowHeight, stackPositions, DEFAULT_ASPECT,
} from '../../../ui/js/search/grid_layout.js';

test('row height: 72 % of the card size, never below 80 pixels', () => {
  for (const [size, height] of [[260, 187.2], [120, 86.4], [100, 80], [520, 374.4]]) {
    assert.equal(Math.round(rowHeight(size) * 10) / 10, height, `card size ${size}`);
  }
});

test('aspect: the given size, else 4:3', () => {
  assert.equal(aspectOf(1600, 900), 16 / 9);
  for (const [w, h] of [[0, 900], [1600, null], [undefined, undefined], ['x', 3], [-4, 3]]) {
    assert.equal(aspectOf(w, h), DEFAULT_ASPECT, `${w} × ${h}`);
  }
});

/** The rows of a layout: the indexes of the cards that share a top. */
function rowsOf(at, n) {
  const rows = [];
  for (let i = 0; i < n; i += 1) {
    if (!rows.length || at.y[rows.at(-1)[0]] !== at.y[i]) rows.push([]);
    rows.at(-1).push(i);
  }
  return rows;
}

test('justified rows: each row one height, every picture its own proportions, full rows flush with the grid', () => {
  const gap = 10;
  const chrome = 50;
  const cases = [
    // [aspects, width, target]: at height 100 the natural widths are 150, 100, 200, 133.3, 150.
    [[1.5, 1, 2, 4 / 3, 1.5], 500, 100],
    [Array.from({ length: 2000 }, (_, i) => [0.66, 1, 1.5, 1.78, 2.4, 0][i % 6]), 1234, 187.2],
    [[0.5, 0.5, 3, 0.7, 1, 1, 1, 1, 1, 1, 4], 800, 120],
  ];
  for (const [aspects, width, target] of cases) {
    const at = mosaicPositions(aspects, width, target, gap, chrome);
    const rows = rowsOf(at, aspects.length);
    rows.forEach((row, r) => {
      const height = at.height[row[0]];
      for (const i of row) {
        assert.equal(at.height[i], height, `row ${r}: one height`);
        const aspect = aspects[i] > 0 ? aspects[i] : DEFAULT_ASPECT;
        assert.ok(Math.abs(at.width[i] / (height - chrome) - aspect) < 1e-9, `card ${i} keeps its proportions`);
      }
      const end = at.x[row.at(-1)] + at.width[row.at(-1)];
      const flush = Math.abs(end - width) < 1e-6;
      if (r < rows.length - 1) assert.ok(flush, `row ${r} ends at ${end} of ${width}`);
      else assert.ok(flush || (end < width && Math.abs(height - chrome - target) < 1e-9), 'a last row that is not full keeps the target height');
      // Rows stay near the target: between half and twice it.
      assert.ok(height - chrome > target / 2 && height - chrome < target * 2, `row ${r} height ${height - chrome}`);
      if (r) assert.ok(Math.abs(at.y[row[0]] - (at.y[rows[r - 1][0]] + at.height[rows[r - 1][0]] + gap)) < 1e-6, 'rows follow one another');
    });
    const last = rows.at(-1)[0];
    assert.ok(Math.abs(at.total - (at.y[last] + at.height[last])) < 1e-6);
  }
});

test('justified rows: edge cases', () => {
  assert.equal(mosaicPositions([], 500, 100, 8, 0).total, 0);
  assert.equal(mosaicPositions([1, 1], 0, 100, 8, 0).total, 0);
  // A panorama wider than the grid takes the grid's width, and its height shrinks with it.
  const wide = mosaicPositions([10], 400, 100, 8, 0);
  assert.equal(wide.width[0], 400);
  assert.equal(wide.height[0], 40);
});

test('the cards in a band: binary searches agree with a walk over every card', () => {
  const aspects = Array.from({ length: 500 }, (_, i) => [0.66, 1, 1.5, 1.78, 2.4][i % 5]);
  for (const at of [mosaicPositions(aspects, 1000, 150, 12, 90), stackPositions(500, 1000, 120, 4)]) {
    for (const [from, to] of [[0, 900], [-500, 100], [5000, 7000], [at.total - 10, at.total + 1000], [at.total + 10, at.total + 20]]) {
      const meets = [...aspects.keys()].filter((i) => at.y[i] + at.height[i] > from && at.y[i] < to);
      const { first, last } = cardsBetween(at, 500, from, to);
      const found = last >= first ? Array.from({ length: last - first + 1 }, (_, k) => first + k) : [];
      assert.deepEqual(found, meets, `${from}..${to}`);
    }
  }
});

test('a row up or down: the same place along the next row, its last card when it is shorter', () => {
  // Rows of 3, 2 and 3 cards.
  const at = mosaicPositions([1, 1, 1, 2, 2, 1, 1, 1], 320, 100, 10, 0);
  assert.deepEqual(rowsOf(at, 8), [[0, 1, 2], [3, 4], [5, 6, 7]]);
  const cases = [[0, 1, 3], [2, 1, 4], [4, 1, 6], [6, -1, 4], [3, -1, 0], [1, -1, 1], [7, 1, 7]];
  for (const [from, direction, to] of cases) assert.equal(cardInNextRow(at, 8, from, direction), to, `${from} ${direction}`);
});

test('large view height: window less the grid top, the caption (130 when none) and 24', () => {
  assert.equal(largeHeight(900, 200, null), 546);
  assert.equal(largeHeight(900, 200, 100), 576);
  assert.equal(largeHeight(300, 250, null), 80);
});
