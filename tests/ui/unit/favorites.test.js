import { test } from 'node:test';
import assert from 'node:assert/strict';
import { favoritesFilters, inFavorites, withoutFavorites, favoriteGroups } from '../../../ui/js/search/favorites.js';

test('favourites: the view, leaving it, and the lists grouped with their counts', () => {
  assert.deepEqual(favoritesFilters('me'), { visual: 'false', preview: 'all', favoriteList: 'me' });
  assert.equal(inFavorites({ visual: 'true' }), false);
  assert.equal(inFavorites({ favoritedBy: 'Ines Calder' }), true);
  assert.deepEqual(withoutFavorites({ visual: 'false', favoriteList: 'me', starred: 'true', q: 'x' }), { visual: 'false', q: 'x' });
  assert.deepEqual(favoriteGroups([
    { id: 'me', name: 'My favorites', count: 3, group: 'Personal' },
    { id: 'c:1', name: 'Ines Calder', count: 12, group: 'Team picks' },
    { id: 'c:2', name: 'Ravi Okafor', count: 0, group: 'Team picks' },
  ]), [
    ['Personal', [{ id: 'me', label: 'My favorites · 3' }]],
    ['Team picks', [{ id: 'c:1', label: 'Ines Calder · 12' }, { id: 'c:2', label: 'Ravi Okafor · 0' }]],
  ]);
});
