import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  desktopFile, fileFacts, appliedTags, previewKind, viewerCaption, filmstrip, compareRows, clampZoom,
} from '../../../ui/js/model/asset_facts.js';

test('the desktop file is the first with a path and no recoverable copy, else the first', () => {
  const set = { path: null, quarantinePath: '/q/a' };
  const quarantined = { path: '/share/Art/a.psd', quarantinePath: '/share/.recover/a.psd' };
  const plain = { path: '/share/Art/b.png' };
  assert.equal(desktopFile({ files: [set, quarantined, plain] }), plain);
  assert.equal(desktopFile({ files: [quarantined] }), quarantined);
  assert.equal(desktopFile({ files: [] }), null);
});

test('file facts in order, only those that exist', () => {
  const facts = fileFacts({
    files: [{ format: 'PSD', bytes: 2048, mtime: '2024-05-02T10:00:00Z', width: 800, height: 600, path: '/share/Art/x.psd' }],
    metadata: { created: '2024-04-30' },
  });
  assert.deepEqual(facts, [['Format', 'PSD'], ['Size', '2.0 KB'], ['Modified', 'May 2, 2024'], ['Captured', 'Apr 30, 2024'],
    ['Dimensions', '800 × 600'], ['Location', '/share/Art/x.psd']]);
  assert.deepEqual(fileFacts({ files: [{ format: 'EPS' }], metadata: {} }), [['Format', 'EPS']]);
});

test('applied tags: Status first without the defaults, then fields in order, words capitalised', () => {
  assert.deepEqual(appliedTags({ metadata: { kind: 'Unclassified', status: 'Unreviewed', species: [] } }), []);
  const rows = appliedTags({ metadata: {
    kind: 'Species art', status: 'Unreviewed', objectives: ['key art'], species: ['red dragon'], universes: ['north sea'],
  } });
  assert.deepEqual(rows, [
    { label: 'Status', values: ['Species Art'] },
    { label: 'Universe', values: ['North Sea'] },
    { label: 'Species', values: ['Red Dragon'] },
    { label: 'Purpose', values: ['Key Art'] },
  ]);
});

test('viewer caption names the kind of preview', () => {
  const meta = { title: 'Cave', artists: ['Ines Calder', 'Ravi Okafor'] };
  assert.equal(viewerCaption({ metadata: meta, media: { preview: '/p' } }),
    'Cave · Backup preview · credits unverified · Ines Calder, Ravi Okafor');
  assert.equal(viewerCaption({ metadata: meta, media: { video: '/v', documentNote: 'x' } }),
    'Cave · Video preview · first 30 seconds maximum · Ines Calder, Ravi Okafor');
  assert.equal(viewerCaption({ metadata: { title: 'Doc' }, media: { documentNote: 'Document preview · first page' } }),
    'Doc · Document preview · first page · Uncredited');
  assert.equal(viewerCaption({ metadata: { title: 'Zip' }, media: {} }), 'Zip · Preview unavailable · Uncredited');
  assert.equal(viewerCaption({ demo: true, metadata: { title: 'D' }, media: { preview: '/p' } }),
    'D · Abstract demo placeholder · Uncredited');
});

test('the kind of preview: a demo, else a video, else a document, else any picture, else none', () => {
  const cases = [
    [{ demo: true, media: { video: '/v', preview: '/p' } }, 'Abstract demo placeholder'],
    [{ media: { video: '/v', documentNote: 'Document preview · first page', preview: '/p' } }, 'Video preview · first 30 seconds maximum'],
    [{ media: { documentNote: 'Document preview · first page', preview: '/p' } }, 'Document preview · first page'],
    [{ media: { thumbnail: '/t' } }, 'Backup preview · credits unverified'],
    [{ media: {} }, 'Preview unavailable'],
    [{}, 'Preview unavailable'],
  ];
  for (const [asset, kind] of cases) assert.equal(previewKind(asset), kind, JSON.stringify(asset));
  // A caption without a title, with one artist given as text and blank names left out.
  assert.equal(viewerCaption({ metadata: { artists: 'Noor Haddad' }, media: {} }), 'Untitled · Preview unavailable · Noor Haddad');
  assert.equal(viewerCaption({ metadata: { title: 'T', artists: [' ', ''] } }), 'T · Preview unavailable · Uncredited');
});

test('filmstrip spans five before to seven after', () => {
  const list = Array.from({ length: 30 }, (_, i) => i);
  assert.deepEqual(filmstrip(list, 10), { start: 5, items: [5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17] });
  assert.deepEqual(filmstrip(list, 2).items, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  assert.deepEqual(filmstrip(list, 28).items, [23, 24, 25, 26, 27, 28, 29]);
});

test('compare marks differing rows and shows Not set', () => {
  const rows = compareRows([
    { metadata: { artists: ['A'], species: ['Dragon'], quality: '' } },
    { metadata: { artists: ['A'], species: ['Griffin'] } },
  ]);
  const byLabel = Object.fromEntries(rows.map((r) => [r.label, r]));
  assert.equal(byLabel['Concept artists / art credits'].differs, false);
  assert.equal(byLabel.Species.differs, true);
  assert.deepEqual(byLabel.Quality.values, ['Not set', 'Not set']);
  assert.equal(rows.length, 9);
});

test('compare marks only the values the other assets do not share, in any order', () => {
  const rows = compareRows([
    { metadata: { species: ['Dragon', 'Owl'], characters: ['Juno', 'Doran'], status: 'Approved', techniques: [] } },
    { metadata: { species: ['dragon'], characters: ['Doran', 'Juno'], status: 'Approved', techniques: ['Ink'] } },
    { metadata: { species: ['Dragon', 'Griffin'], characters: ['Juno', 'Doran'], status: 'In review', techniques: ['Ink'] } },
  ]);
  const byLabel = Object.fromEntries(rows.map((r) => [r.label, r]));
  const marked = (label) => byLabel[label].parts.map((own) => own.filter((p) => p.differs).map((p) => p.text));
  assert.deepEqual(marked('Species'), [['Owl'], [], ['Griffin']]);
  assert.equal(byLabel.Characters.differs, false, 'the same names in another order');
  assert.deepEqual(marked('Characters'), [[], [], []]);
  assert.deepEqual(marked('Artwork approval'), [['Approved'], ['Approved'], ['In review']]);
  assert.deepEqual(marked('Technique / medium'), [['Not set'], ['Ink'], ['Ink']]);
});

test('zoom stays within 1 to 4 in steps of 0.1', () => {
  assert.deepEqual([0.2, 1.04, 2.26, 9, NaN].map(clampZoom), [1, 1, 2.3, 4, 1]);
});
