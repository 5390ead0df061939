import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withRecent, textWithout } from '../../../ui/js/search/search_field.js';

test('recent searches: newest first, no duplicates, at most 20', () => {
  const many = Array.from({ length: 20 }, (_, i) => `s${i}`);
  assert.deepEqual(withRecent(['a', 'b', 'c'], 'b'), ['b', 'a', 'c']);
  assert.deepEqual(withRecent(many, 'new'), ['new', ...many.slice(0, 19)]);
});

test('choosing a suggestion takes its words and "by" out of the text', () => {
  assert.equal(textWithout('dragons by Ana Ruiz at night', 'Ana Ruiz'), 'dragons at night');
  assert.equal(textWithout('Forest', 'forest'), '');
});
