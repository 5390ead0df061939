import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rovingTarget } from '../../../ui/js/core/roving.js';

test('arrow keys move along the group\'s own axis with wrap-around; Home and End go to its ends', () => {
  const items = ['a', 'b', 'c'];
  const cases = [
    // [current, key, orientation, target]
    ['a', 'ArrowDown', 'vertical', 'b'],
    ['c', 'ArrowDown', 'vertical', 'a'],
    ['a', 'ArrowUp', 'vertical', 'c'],
    ['b', 'ArrowUp', 'vertical', 'a'],
    ['b', 'ArrowRight', 'horizontal', 'c'],
    ['a', 'ArrowLeft', 'horizontal', 'c'],
    ['b', 'Home', 'vertical', 'a'],
    ['b', 'End', 'horizontal', 'c'],
    // Nothing focused yet: the first item forwards, the last backwards.
    [null, 'ArrowDown', 'vertical', 'a'],
    [null, 'ArrowUp', 'vertical', 'c'],
    // Keys across the axis, and other keys, do not move.
    ['b', 'ArrowRight', 'vertical', null],
    ['b', 'ArrowDown', 'horizontal', null],
    ['b', 'Enter', 'vertical', null],
  ];
  for (const [current, key, orientation, target] of cases) {
    assert.equal(rovingTarget(items, current, key, /** @type {any} */ (orientation)), target, `${current} ${key} ${orientation}`);
  }
  assert.equal(rovingTarget([], null, 'Home', 'vertical'), null, 'an empty group');
});
