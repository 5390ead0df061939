import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sourceBannerText, onlyFavorites, favoritesScope } from '../../../ui/js/search/results.js';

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

test('a search inside a favourites view says where it looks', () => {
  const cases = [
    ['the favourites view itself', { visual: 'false', preview: 'all', favoriteList: 'me' }, ''],
    ['text in my favourites', { visual: 'false', preview: 'all', favoriteList: 'me', q: 'dragon' }, ' in your favorites only'],
    ['a filter in the starred view', { starred: 'true', species: 'Dragon' }, ' in your favorites only'],
    ['text in another list', { favoriteList: 'list-7', q: 'dragon' }, ' in this favorites list only'],
    ['text in a team pick', { visual: 'true', favoritedBy: 'Ana', q: 'dragon' }, ' in Ana’s favorites only'],
    ['a search outside favourites', { visual: 'true', q: 'dragon' }, ''],
  ];
  for (const [name, filters, words] of cases) assert.equal(favoritesScope(filters), words, name);
});
