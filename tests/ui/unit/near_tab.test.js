import { test } from 'node:test';
import assert from 'node:assert/strict';
import { likeness } from '../../../ui/js/cleanup/near_tab.js';

test('a pair\'s distance reads in words by how many of the 64 fingerprint points differ', () => {
  const cases = [
    [0, 'same-looking pictures'], [1, 'nearly identical pictures'], [4, 'nearly identical pictures'],
    [5, 'very similar pictures'], [10, 'very similar pictures'], [11, 'similar pictures'], [64, 'similar pictures'],
  ];
  for (const [distance, words] of cases) assert.equal(likeness(distance), `Visual hash distance: ${distance} / 64 · ${words}`);
});
