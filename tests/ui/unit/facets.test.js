import { test } from 'node:test';
import assert from 'node:assert/strict';
import { facetCounts } from '../../../ui/js/model/facets.js';

test('facet counts in every shape the catalog may use', () => {
  const expected = new Map([['species', new Map([['Dragon', 3], ['Owl', 1]])]]);
  assert.deepEqual(facetCounts({ species: { Dragon: 3, Owl: 1 } }), expected);
  assert.deepEqual(facetCounts({ species: [{ value: 'Dragon', count: 3 }, { value: 'Owl', count: 1 }] }), expected);
  assert.deepEqual(facetCounts([{ field: 'species', value: 'Dragon', count: 3 }, { field: 'species', value: 'Owl', count: 1 }]), expected);
  assert.deepEqual(facetCounts(null), new Map());
});
