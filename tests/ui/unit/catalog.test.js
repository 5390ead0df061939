import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readAsset } from '../../../ui/js/vault/vault.js';
import { currentSort, uncachedThumbnails } from '../../../ui/js/search/catalog.js';

test('sort in effect and thumbnails worth preparing', () => {
  assert.equal(currentSort({}), 'newest');
  assert.equal(currentSort({ q: 'x' }), 'relevance');
  assert.equal(currentSort({ q: 'x', sort: 'title' }), 'title');
  const assets = [
    { media: { thumbnail: '/t/1', thumbnailCached: true } }, { media: { thumbnail: '/t/2' } }, { media: {} },
    { media: { thumbnail: '/t/3' } },
  ].map(readAsset);
  assert.deepEqual(uncachedThumbnails(assets, 1), ['/t/2']);
  assert.deepEqual(uncachedThumbnails(assets, 5), ['/t/2', '/t/3']);
});
