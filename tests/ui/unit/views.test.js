import { test } from 'node:test';
import assert from 'node:assert/strict';
import { viewFilters } from '../../../ui/js/model/views.js';

test('views keep the scopes; the favourites view shows all previews', () => {
  const now = { visual: 'false', preview: 'ready', q: 'x', species: 'A' };
  assert.deepEqual(viewFilters('all', now), { visual: 'false', preview: 'ready' });
  assert.deepEqual(viewFilters('review', now), { visual: 'false', preview: 'ready', status: 'In review' });
  assert.deepEqual(viewFilters('favorites', now), { visual: 'false', preview: 'all', favoriteList: 'me' });
});
