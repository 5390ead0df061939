import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  basketConflict, exportLimits, needsReview, checkLine, pathsText, oldBasketIds, jobActions, jobLine, megabytes,
  clampTarget, addedMessage, selectionAddedMessage, anyPending, fullMessage, importLabel, defaultSettings,
  pdfRefusal, finishedMessage,
} from '../../../ui/js/basket/basket_rules.js';

test('a basket save gives way only when another window changed the basket', () => {
  const saved = { version: 4, basket: ['a', 'b'] };
  const cases = [
    ['nothing changed since this page saved', { version: 4, basket: ['a', 'b'] }, false],
    ['another preference moved the version on, the basket is the same', { version: 6, basket: ['a', 'b'] }, false],
    ['another window saved a different basket', { version: 5, basket: ['a', 'b', 'c'] }, true],
    ['another window reordered it', { version: 5, basket: ['b', 'a'] }, true],
    ['another window emptied it', { version: 5, basket: [] }, true],
    ['a different basket under the same version (never happens, not a conflict)', { version: 4, basket: ['x'] }, false],
  ];
  for (const [why, stored, conflict] of cases) assert.equal(basketConflict(stored, saved), conflict, why);
});

test('ZIP deliveries take 1 to 100 images, PDF deliveries 1 to 10', () => {
  const cases = [[0, false, false], [1, true, true], [10, true, true], [11, true, false], [100, true, false], [101, false, false]];
  for (const [n, zip, pdf] of cases) assert.deepEqual(exportLimits(n), { zip, pdf }, `${n} images`);
});

test('the selection check flags missing, artist-less, unapproved and changed records, and says why', () => {
  const base = { id: 'a', title: 'Moss', missing: false, artists: ['Ines Calder'], status: 'Approved', sourceState: null, paths: [] };
  const cases = [
    [base, false, 'Moss: Ines Calder · Approved'],
    [{ ...base, artists: [] }, true, 'Moss: No recorded artist · Approved'],
    [{ ...base, status: '' }, true, 'Moss: Ines Calder · Unreviewed'],
    [{ ...base, status: 'In review', artists: ['A', 'B'] }, true, 'Moss: A, B · In review'],
    [{ ...base, sourceState: { state: 'changed' } }, true, 'Moss: Ines Calder · Approved · source changed'],
    [{ ...base, title: '', missing: true }, true, 'Basket title: unavailable'],
  ];
  for (const [record, flagged, line] of cases) {
    assert.equal(needsReview(record), flagged, line);
    assert.equal(checkLine(record, 'Basket title'), line);
  }
});

test('original paths are copied one per line, each ended by CR LF', () => {
  const records = [{ paths: ['/share/Art/a.psd'] }, { paths: [] }, { paths: ['/share/Art/b.tif', '/share/Art/c.pdf'] }];
  assert.equal(pathsText(/** @type {any} */ (records)), '/share/Art/a.psd\r\n/share/Art/b.tif\r\n/share/Art/c.pdf\r\n');
});

test('an old local basket is read from any of the shapes older pages kept', () => {
  const cases = [
    ['["a","b","a"]', ['a', 'b']],
    ['[{"id":"a","title":"A"},{"id":"b"}]', ['a', 'b']],
    ['{"a":"A","b":"B"}', ['a', 'b']],
    ['not json', []],
    [null, []],
    ['[1, null, "c"]', ['c']],
  ];
  for (const [stored, ids] of cases) assert.deepEqual(oldBasketIds(stored), ids, String(stored));
});

test('jobs offer the actions of their state', () => {
  const job = { id: 'e', count: 2, mode: 'pdf', state: 'queued', created: '', expires: '', zipBytes: 0, error: '', url: '', progress: 0, receipt: null };
  const cases = [
    ['queued', '', false, { cancel: true, download: false, open: false, remove: false }],
    ['building', '', false, { cancel: true, download: false, open: false, remove: false }],
    ['cancelling', '', false, { cancel: false, download: false, open: false, remove: false }],
    ['ready', '/api/exports/download?id=e', false, { cancel: false, download: true, open: true, remove: true }],
    ['ready', '/api/exports/download?id=e', true, { cancel: false, download: true, open: false, remove: true }],
    ['failed', '', false, { cancel: false, download: false, open: false, remove: true }],
    ['cancelled', '', false, { cancel: false, download: false, open: false, remove: true }],
  ];
  for (const [state, url, studio, actions] of cases) {
    assert.deepEqual(jobActions({ ...job, state, url }, studio), actions, `${state}${studio ? ' (studio)' : ''}`);
  }
  assert.equal(jobLine({ ...job, state: 'ready' }), '2 images · Optimized PDFs · ready');
  assert.equal(jobLine({ ...job, count: 1, mode: 'preview' }), '1 image · Converted previews · queued');
  assert.equal(anyPending([{ ...job, state: 'ready' }, { ...job, state: 'cancelling' }]), true);
  assert.equal(anyPending([{ ...job, state: 'ready' }, { ...job, state: 'failed' }]), false);
});

test('the texts: sizes, counts and targets', () => {
  assert.equal(megabytes(1234567), '1.18 MB');
  assert.equal(megabytes(3 * 1048576), '3.00 MB');
  assert.equal(addedMessage(1), '1 image in your export basket.');
  assert.equal(addedMessage(1200), '1,200 images in your export basket.');
  assert.equal(selectionAddedMessage(2, 1), 'Added selection · 2 changed, 1 unavailable.');
  assert.deepEqual(['0', '0.14', '3.25', '12', 'x'].map(clampTarget), [0.1, 0.1, 3.3, 10, 2]);
});

test('a target size is 0.1 to 10 MB in tenths; what cannot be read is the 2 MB a delivery starts with', () => {
  const cases = [['', 2], [null, 2], [undefined, 2], ['abc', 2], [Infinity, 2], [0.05, 0.1], [-3, 0.1], ['10.04', 10], [10.5, 10],
    ['0.25', 0.3], [7, 7]];
  for (const [value, mb] of cases) assert.equal(clampTarget(value), mb, String(value));
  assert.deepEqual(defaultSettings(), { format: 'jpeg', longestEdge: 2000, targetMb: 2, contactSheet: false });
});

test('a full basket names its limit before what it holds; the old basket offers its items', () => {
  assert.equal(fullMessage(1000), 'Your basket holds at most 1,000 images. 1,000 images in your export basket.');
  assert.equal(importLabel(2500), 'Import 2,500 items from this browser’s old basket');
});

test('a PDF job says what it delivered without optimizing it; a finished job is announced', () => {
  const file = (status) => ({ name: 'x', bytes: 1, exportDimensions: { width: 0, height: 0 }, pdfOptimization: status ? { status } : null,
    metadataVersion: 1, sourceFileId: 'f', sha256: '' });
  const job = { id: 'e', count: 3, mode: 'pdf', state: 'ready', created: '', expires: '', zipBytes: 1, error: '', url: '/z', progress: 1 };
  const cases = [
    [['optimized', 'optimized', 'optimized'], '3 images · Optimized PDFs · ready'],
    [['not a PDF', 'not a PDF', 'not a PDF'], '3 images · Optimized PDFs · ready · not optimized: 3 not PDFs'],
    [['optimized', 'not a PDF', 'kept'], '3 images · Optimized PDFs · ready · not optimized: 1 not a PDF, 1 already at its smallest'],
    [['kept', 'kept', 'optimized'], '3 images · Optimized PDFs · ready · not optimized: 2 already at their smallest'],
  ];
  for (const [statuses, line] of cases) {
    assert.equal(jobLine({ ...job, receipt: { files: statuses.map(file) } }), line, statuses.join());
  }
  assert.equal(jobLine({ ...job, state: 'building', receipt: null }), '3 images · Optimized PDFs · building');
  assert.equal(jobLine({ ...job, mode: 'original', receipt: { files: [file(null)] } }), '3 images · Originals · ready');

  assert.equal(finishedMessage({ ...job, mode: 'preview', receipt: null }), 'Export ready (3 images · Converted previews). Download it from Deliver.');
  assert.equal(finishedMessage({ ...job, receipt: { files: [file('not a PDF'), file('optimized'), file('optimized')] } }),
    'Export ready (3 images · Optimized PDFs · not optimized: 1 not a PDF). Download it from Deliver.');
  assert.equal(finishedMessage({ ...job, state: 'failed', mode: 'original', url: '', receipt: null, error: 'The disk is full.' }),
    'Export failed (3 images · Originals): The disk is full.');
});

test('"Optimize PDFs into ZIP" is refused only when every record is known and none is a PDF', () => {
  const record = (id, path, missing = false) => ({ id, title: id, missing, artists: [], status: '', sourceState: null, paths: path ? [path] : [] });
  const art = record('a', '/share/Art/a.jpg');
  const psd = record('b', '/share/Art/b.psd');
  const pdf = record('c', '/share/Art/Brief.PDF');
  const cases = [
    ['one picture', ['a'], [art], 'The image in your basket is not a PDF, so there is nothing to optimize. “Create originals ZIP” delivers it as it is.'],
    ['no PDF among two', ['a', 'b'], [art, psd], 'None of the 2 images in your basket is a PDF, so there is nothing to optimize. “Create originals ZIP” delivers them as they are.'],
    ['one PDF among them', ['a', 'c'], [art, pdf], ''],
    ['a record the check has not seen', ['a', 'd'], [art], ''],
    ['a missing record', ['a', 'e'], [art, record('e', '', true)], ''],
    ['an empty basket', [], [], ''],
  ];
  for (const [name, ids, records, refusal] of cases) assert.equal(pdfRefusal(ids, records), refusal, name);
});
