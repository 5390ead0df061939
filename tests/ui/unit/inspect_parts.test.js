import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  desktopFile, formatBytes, fileFacts, appliedTags, viewerCaption, filmstrip, compareRows, clampZoom,
} from '../../../ui/js/model/asset_facts.js';
import { buildBulkChange, sharedText, EDITOR_FIELDS, EMPTY_CHANGE, savedMessage } from '../../../ui/js/inspector/bulk_change.js';
import { createFileAction, OVERLAY_NO_DESKTOP } from '../../../ui/js/shell/file_action.js';
import { sourceDescription } from '../../../ui/js/desktop/server_settings.js';

test('sizes in powers of 1024, one decimal above bytes', () => {
  const cases = [[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [5 * 1024 ** 2, '5.0 MB'],
    [34_680_000, '33.1 MB'], [1024 ** 3 * 2.25, '2.3 GB'], [1024 ** 4 * 3, '3.0 TB'], [1024 ** 5, '1024.0 TB']];
  for (const [bytes, text] of cases) assert.equal(formatBytes(/** @type {number} */ (bytes)), text);
});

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

const FIELD = Object.fromEntries(EDITOR_FIELDS.map((f) => [f.key, f]));

test('editor fields: the first eight, the rest under more, filter-only keys left out', () => {
  assert.deepEqual(EDITOR_FIELDS.filter((f) => !f.more).map((f) => f.label), ['Title', 'Work type', 'Species',
    'Characters', 'Concept artists / art credits', 'Visual treatment', 'Creation origin', 'Artwork approval']);
  for (const key of ['preview', 'meaning', 'visual', 'favoritedBy', 'format', 'layered', 'minCompletion', 'from', 'to']) {
    assert.equal(FIELD[key], undefined, key);
  }
  assert.deepEqual([FIELD.notes.type, FIELD.completion.type, FIELD.created.type, FIELD.evidence.type, FIELD.kind.type,
    FIELD.tags.type], ['notes', 'completion', 'date', 'url', 'enum', 'list']);
});

const A = { id: 'a', version: 3, metadata: { title: 'One', species: ['Dragon', 'Griffin'], completion: 40, notes: '' } };
const B = { id: 'b', version: 7, metadata: { title: 'Two', species: ['Dragon', 'Griffin'], completion: null } };
const C = { id: 'c', version: 1, metadata: { title: 'Three', species: ['Wyvern'] } };

/** @param {typeof A} asset */
function formOf(asset) {
  return Object.fromEntries(EDITOR_FIELDS.map((f) => [f.key, sharedText(f, [asset])]));
}

test('one asset: an untouched form is an empty change', () => {
  assert.throws(() => buildBulkChange({ assets: [A], values: formOf(A) }), { message: EMPTY_CHANGE });
});

test('one asset: only changed fields, lists split and trimmed, completion as number or null, replace', () => {
  const values = { ...formOf(A), species: ' Dragon,, Wyvern ,', completion: '', notes: 'New note' };
  assert.deepEqual(buildBulkChange({ assets: [A], values }), {
    items: [{ id: 'a', version: 3 }],
    patch: { species: ['Dragon', 'Wyvern'], completion: null, notes: 'New note' },
    listMode: 'replace',
  });
  assert.throws(() => buildBulkChange({ assets: [A], values: { ...values, completion: '101' } }), /0 to 100/);
});

test('several assets: shared values start filled, only ticked fields are sent with the list mode', () => {
  assert.equal(sharedText(FIELD.species, [A, B]), 'Dragon, Griffin');
  assert.equal(sharedText(FIELD.species, [A, C]), '');
  const values = { species: 'Dragon', title: '', completion: '' };
  assert.throws(() => buildBulkChange({ assets: [A, B, C], values, ticked: [] }), { message: EMPTY_CHANGE });
  assert.deepEqual(buildBulkChange({ assets: [A, B, C], values, ticked: ['species'], listMode: 'remove' }), {
    items: [{ id: 'a', version: 3 }, { id: 'b', version: 7 }, { id: 'c', version: 1 }],
    patch: { species: ['Dragon'] },
    listMode: 'remove',
  });
  assert.equal(savedMessage(1), 'Saved metadata for 1 asset.');
  assert.equal(savedMessage(3), 'Saved metadata for 3 assets.');
});

test('a file action runs one command per press, reports failures, and cools down after answering', async () => {
  /** @type {Array<[string, any]>} */
  const calls = [];
  /** @type {(() => void)[]} */
  const timers = [];
  /** @type {string[]} */
  const errors = [];
  /** @type {(v?: unknown) => void} */
  let answer = () => {};
  const press = createFileAction({
    bridge: () => ({ invoke: (command, args) => { calls.push([command, args]); return new Promise((r) => { answer = r; }); } }),
    noDesktopMessage: OVERLAY_NO_DESKTOP,
    onError: (m) => errors.push(m),
    setTimer: (fn, ms) => { assert.equal(ms, 400); timers.push(fn); },
  });
  const first = press('open', '/share/Art/a.png');
  assert.equal(await press('open', '/share/Art/a.png'), false, 'a second press while working is ignored');
  answer();
  assert.equal(await first, true);
  assert.equal(await press('reveal', '/x'), false, 'still cooling down');
  timers.shift()?.();
  const failing = createFileAction({ bridge: () => ({ invoke: () => Promise.reject('No such file (os error 2)') }),
    noDesktopMessage: OVERLAY_NO_DESKTOP, onError: (m) => errors.push(m), setTimer: (fn) => fn() });
  await failing('reveal', '/y');
  const browser = createFileAction({ bridge: () => null, noDesktopMessage: OVERLAY_NO_DESKTOP,
    onError: (m) => errors.push(m), setTimer: (fn) => fn() });
  await browser('open', '/z');
  assert.deepEqual(calls, [['open_file', { path: '/share/Art/a.png' }]]);
  assert.deepEqual(errors, ['No such file (os error 2)', OVERLAY_NO_DESKTOP]);
});

test('settings source descriptions', () => {
  assert.equal(sourceDescription({ source: 'env', env: 'http://10.0.0.9:4317' }),
    'Currently forced by the ZAVO_SERVER_URL environment variable (http://10.0.0.9:4317). Clear that variable to use this setting.');
  assert.equal(sourceDescription({ source: 'file', config_path: '/cfg/server.url', default: 'http://10.0.0.2:4317' }),
    'Saved in /cfg/server.url. Default is http://10.0.0.2:4317.');
  assert.equal(sourceDescription({ source: 'file', config_path: null, default: 'http://d' }),
    'Saved in the app config file. Default is http://d.');
  assert.equal(sourceDescription({ source: 'default' }), 'Using the built-in default (http://127.0.0.1:4317).');
});
