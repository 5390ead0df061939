import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chipsFor } from '../../../ui/js/search/chips.js';
import { selectionActions, EDIT_LIMIT } from '../../../ui/js/search/selection.js';
import { orderTagValues } from '../../../ui/js/search/tag_picker.js';
import { displayValue } from '../../../ui/js/model/fields.js';
import { withRecent, textWithout } from '../../../ui/js/search/search_field.js';
import { readAssist, readAsset } from '../../../ui/js/vault/vault.js';
import { roleCan } from '../../../ui/js/core/roles.js';
import { exportFileName, exportMessage } from '../../../ui/js/search/export_json.js';
import { sourceBannerText, onlyFavorites } from '../../../ui/js/search/results.js';
import { currentSort, uncachedThumbnails } from '../../../ui/js/search/catalog.js';
import { viewFilters } from '../../../ui/js/search/views.js';
import { facetCounts } from '../../../ui/js/model/facets.js';
import { quickPreviewParts } from '../../../ui/js/previews/preview_urls.js';
import { mainFile } from '../../../ui/js/search/card.js';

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

test('selection limits: edit 1 to 500 and never for viewers, compare 2 to 4, basket from 1', () => {
  const cases = [
    [0, 'admin', { edit: false, compare: false, basket: false }],
    [1, 'contributor', { edit: true, compare: false, basket: true }],
    [4, 'admin', { edit: true, compare: true, basket: true }],
    [5, 'admin', { edit: true, compare: false, basket: true }],
    [EDIT_LIMIT, 'admin', { edit: true, compare: false, basket: true }],
    [EDIT_LIMIT + 1, 'admin', { edit: false, compare: false, basket: true }],
    [2, 'viewer', { edit: false, compare: true, basket: true }],
  ];
  for (const [count, role, actions] of cases) {
    assert.deepEqual(selectionActions(count, roleCan(role, 'edit')), actions, `${count} ${role}`);
  }
});

test('tag values: selected first, then counted, then the rest, each alphabetically without case', () => {
  const counts = new Map([['owl', 2], ['Bear', 5], ['cat', 0]]);
  assert.deepEqual(orderTagValues(['zebra', 'owl', 'cat', 'Bear', 'ant', 'Yak'], ['zebra', 'ant'], counts),
    ['ant', 'zebra', 'Bear', 'owl', 'cat', 'Yak']);
  const names = [['forest spirit', 'Forest Spirit'], ['INDD', 'InDesign'], ['webp', 'WebP'], ['WEBM', 'WebM'],
    ['tif', 'TIFF'], ['PSD', 'PSD'], ['sci-fi/noir', 'Sci-Fi/Noir']];
  for (const [value, shown] of names) assert.equal(displayValue(value), shown);
});

test('recent searches: newest first, no duplicates, at most 20', () => {
  const many = Array.from({ length: 20 }, (_, i) => `s${i}`);
  assert.deepEqual(withRecent(['a', 'b', 'c'], 'b'), ['b', 'a', 'c']);
  assert.deepEqual(withRecent(many, 'new'), ['new', ...many.slice(0, 19)]);
});

test('choosing a suggestion takes its words and "by" out of the text', () => {
  assert.equal(textWithout('dragons by Ana Ruiz at night', 'Ana Ruiz'), 'dragons at night');
  assert.equal(textWithout('Forest', 'forest'), '');
  assert.deepEqual(readAssist({ suggestions: [{ field: 'artists', value: 'Ana', score: 0.5 }, { value: 'x' }] }),
    [{ field: 'artists', value: 'Ana', score: 0.5, matched: 'Ana' }]);
});

test('export file name and message', () => {
  assert.equal(exportFileName(new Date('2025-03-04T05:06:07.890Z')), 'zavo-vault-export-2025-03-04T05-06-07.json');
  assert.equal(exportMessage({ returned: 20000, matched: 25000, truncated: true }), 'Exported 20000 of 25000 (capped at 20k).');
  assert.equal(exportMessage({ returned: 12, matched: 12, truncated: false }), 'Exported 12 assets.');
});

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

test('views keep the scopes; favourites view and the empty-note rule', () => {
  const now = { visual: 'false', preview: 'ready', q: 'x', species: 'A' };
  assert.deepEqual(viewFilters('all', now), { visual: 'false', preview: 'ready' });
  assert.deepEqual(viewFilters('review', now), { visual: 'false', preview: 'ready', status: 'In review' });
  assert.deepEqual(viewFilters('favorites', now), { visual: 'false', preview: 'all', favoriteList: 'me' });
  assert.equal(onlyFavorites({ visual: 'false', preview: 'all', favoriteList: 'me' }), true);
  assert.equal(onlyFavorites({ visual: 'false', favoritedBy: 'Ana', q: 'x' }), false);
  assert.equal(onlyFavorites({ visual: 'true', preview: 'all' }), false);
});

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

test('facet counts in every shape the catalog may use', () => {
  const expected = new Map([['species', new Map([['Dragon', 3], ['Owl', 1]])]]);
  assert.deepEqual(facetCounts({ species: { Dragon: 3, Owl: 1 } }), expected);
  assert.deepEqual(facetCounts({ species: [{ value: 'Dragon', count: 3 }, { value: 'Owl', count: 1 }] }), expected);
  assert.deepEqual(facetCounts([{ field: 'species', value: 'Dragon', count: 3 }, { field: 'species', value: 'Owl', count: 1 }]), expected);
  assert.deepEqual(facetCounts(null), new Map());
});

test('quick-preview URLs name the file, the kind and the generation', () => {
  const origin = 'http://127.0.0.1:1420';
  assert.deepEqual(quickPreviewParts('/api/quick-preview/f%2012/thumbnail?v=3', origin), { fileId: 'f 12', kind: 'thumbnail', generation: '3' });
  assert.deepEqual(quickPreviewParts(`${origin}/api/quick-preview/9/preview`, origin), { fileId: '9', kind: 'preview', generation: '' });
  assert.equal(quickPreviewParts('http://elsewhere/api/quick-preview/9/preview', origin), null);
  assert.equal(quickPreviewParts('/api/files/9/thumbnail', origin), null);
});

test('a card names the newest revision main file, never a flattened preview', () => {
  const asset = readAsset({
    revisions: [{ id: 'r2' }, { id: 'r1' }],
    files: [
      { id: 'f1', revision_id: 'r1', format: 'psd' },
      { id: 'f2', revision_id: 'r2', format: 'png', role: 'Flattened preview' },
      { id: 'f3', revision_id: 'r2', format: 'psb' },
    ],
  });
  assert.equal(mainFile(asset).id, 'f3');
  assert.equal(mainFile(readAsset({ files: [] })), null);
});
