import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chipsFor } from '../../../ui/js/search/chips.js';

test('chips: one per value with the field label, none for scope and mode keys', () => {
  const chips = chipsFor({
    visual: 'true', preview: 'all', sort: 'newest', ai: 'true', meaning: 'true', tagMatch: 'all', favoriteList: 'me',
    species: ['Dragon', 'Wyvern'], status: 'In review', q: 'cave',
  });
  assert.deepEqual(chips.map((c) => `${c.label}:${c.value}`),
    ['Species:Dragon', 'Species:Wyvern', 'Artwork approval:In review', 'Search:cave']);
  // While suggested tags count, the tags' chips say so; other filters' chips do not.
  assert.deepEqual(chips.map((c) => c.suggested), [true, true, false, false]);
  assert.deepEqual(chipsFor({ species: 'Dragon' }).map((c) => c.suggested), [false]);
});
