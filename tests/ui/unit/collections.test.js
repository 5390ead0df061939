import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tileCount } from '../../../ui/js/basket/collections.js';

test('a tile counts its images once known, and says so when the count cannot be had', () => {
  const cases = [
    [undefined, 'Counting…'],
    [{ count: null, asset: null, failed: false }, 'Counting…'],
    [{ count: null, asset: null, failed: true }, 'Count unavailable'],
    [{ count: 0, asset: null, failed: false }, '0 images'],
    [{ count: 1, asset: null, failed: false }, '1 image'],
    [{ count: 1200, asset: null, failed: false }, '1,200 images'],
  ];
  for (const [look, line] of cases) assert.equal(tileCount(look), line, JSON.stringify(look));
});
