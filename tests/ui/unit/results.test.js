import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sourceBannerText, onlyFavorites } from '../../../ui/js/search/results.js';

test('source banner', () => {
  const cases = [
    [{ source: { roots: ['\\\\nas\\art'], selected: 1200 } }, [], 'NAS INDEXING',
      '1,200 file records from \\\\nas\\art. Originals unchanged; suggested tags await review.'],
    [{ source: { roots: ['/backup/a', '/backup/b'], selected: 3 } }, [], 'LOCAL BACKUP PILOT',
      '3 file records across configured source folders. Originals unchanged; suggested tags await review.'],
    [{ source: { roots: ['/backup/a'], selected: 1 } }, [], 'LOCAL BACKUP PILOT',
      '1 file record from /backup/a. Originals unchanged; suggested tags await review.'],
  ];
  for (const [answer, assets, label, text] of cases) assert.deepEqual(sourceBannerText(answer, assets), { label, text });
  assert.equal(sourceBannerText({ source: { roots: ['/a'] } }, [{ demo: true }]), null);
  assert.equal(sourceBannerText({}, []), null);
  // Nothing found: no banner counting none.
  assert.equal(sourceBannerText({ source: { roots: ['/a'], selected: 0 }, total: 291 }, []), null);
});

test('the empty note speaks of favourites only when nothing but favourite and scope keys are set', () => {
  assert.equal(onlyFavorites({ visual: 'false', preview: 'all', favoriteList: 'me' }), true);
  assert.equal(onlyFavorites({ visual: 'false', favoritedBy: 'Ana', q: 'x' }), false);
  assert.equal(onlyFavorites({ visual: 'true', preview: 'all' }), false);
});
