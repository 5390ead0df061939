import { test } from 'node:test';
import assert from 'node:assert/strict';
import { aspectOf, justifyRows, largeHeight, rowHeight, DEFAULT_ASPECT } from '../../../ui/js/search/grid_layout.js';
import { pickerContent, withTag, withTheme, VISUAL_THEMES, NO_TAGS } from '../../../ui/js/search/tag_picker.js';
import { pendingJobs, initials, workspaceSubtitle, workspaceTitle } from '../../../ui/js/shell/topbar.js';
import { favoritesFilters, inFavorites, withoutFavorites, favoriteGroups } from '../../../ui/js/search/favorites.js';
import { footerText } from '../../../ui/js/search/card.js';
import {
  breadcrumb, parentOf, rootOf, isPreviewable, joinPath, itemsLabel, rootsLabel, ingestOutcome,
} from '../../../ui/js/folders/folder_paths.js';

test('row height: 72 % of the card size, never below 80 pixels', () => {
  for (const [size, height] of [[260, 187.2], [120, 86.4], [100, 80], [520, 374.4]]) {
    assert.equal(Math.round(rowHeight(size) * 10) / 10, height, `card size ${size}`);
  }
});

test('aspect: the given size, else 4:3', () => {
  assert.equal(aspectOf(1600, 900), 16 / 9);
  for (const [w, h] of [[0, 900], [1600, null], [undefined, undefined], ['x', 3], [-4, 3]]) {
    assert.equal(aspectOf(w, h), DEFAULT_ASPECT, `${w} × ${h}`);
  }
});

test('justified rows: full rows end flush with the grid, the last row keeps its natural widths', () => {
  const gap = 10;
  // At height 100: natural widths 150, 100, 200, 133.3, 150.
  const aspects = [1.5, 1, 2, 4 / 3, 1.5];
  const { widths, rows } = justifyRows(aspects, 500, 100, gap);
  assert.equal(rows, 2);
  // 150 + 100 + 200 + two gaps = 470 fits; adding 133 would not: the first row holds three cards.
  const first = widths[0] + widths[1] + widths[2] + 2 * gap;
  assert.ok(Math.abs(first - 500) < 1e-9, `first row spans ${first}`);
  // Shared out in proportion, so every picture keeps its share.
  assert.ok(Math.abs(widths[0] / widths[1] - 1.5) < 1e-9);
  assert.ok(Math.abs(widths[3] - 400 / 3) < 1e-9);
  assert.equal(widths[4], 150);
});

test('justified rows: edge cases', () => {
  assert.deepEqual([...justifyRows([], 500, 100, 8).widths], []);
  assert.equal(justifyRows([1, 1], 0, 100, 8).rows, 0);
  // A panorama wider than the grid takes the grid's width, alone in its row.
  const wide = justifyRows([10, 1], 400, 100, 8);
  assert.equal(wide.widths[0], 400);
  assert.equal(wide.rows, 2);
  // A missing aspect counts as 4:3.
  assert.ok(Math.abs(justifyRows([0], 1000, 90, 8).widths[0] - 120) < 1e-9);
  // Every card of 2,000 gets a width, and no full row overflows.
  const many = Array.from({ length: 2000 }, (_, i) => [0.66, 1, 1.5, 1.78, 2.4][i % 5]);
  const { widths } = justifyRows(many, 1234, 187.2, 16);
  assert.ok(widths.every((w) => w > 0 && w <= 1234));
});

test('large view height: window less the grid top, the caption (130 when none) and 24', () => {
  assert.equal(largeHeight(900, 200, null), 546);
  assert.equal(largeHeight(900, 200, 100), 576);
  assert.equal(largeHeight(300, 250, null), 80);
});

const TERMS = [
  ...['Dragon', 'Griffin', 'Kraken', 'Wyvern', 'Basilisk', 'Phoenix', 'Hydra', 'Chimera', 'Sphinx', 'Unicorn']
    .map((name) => ({ field: 'species', name, aliases: name === 'Kraken' ? ['Sea beast'] : [] })),
  ...['Ada', 'Bo', 'Cy', 'Di', 'Ed'].map((name) => ({ field: 'artists', name, aliases: [] })),
  { field: 'environments', name: 'Sea cliffs', aliases: [] },
  { field: 'styles', name: 'Ink wash', aliases: ['sumi'] },
];
const COUNTS = new Map([
  ['species', new Map([['Hydra', 40], ['Dragon', 30], ['Kraken', 30], ['Unicorn', 2]])],
  ['artists', new Map([['Ed', 9], ['Cy', 5]])],
  ['kind', new Map([['Map', 7], ['Storyboard', 3]])],
]);
const KINDS = ['Unclassified', 'Storyboard', 'Map', 'Keyframe', 'Graphic'];
const content = (over = {}) => pickerContent({ terms: TERMS, kinds: KINDS, counts: COUNTS, filters: {}, query: '', assets: [], ...over });

test('tag picker without a query: by facet count, 8 species and 4 of the others, selected values first', () => {
  const { groups } = content({ filters: { species: ['Sphinx'], artists: 'Ada' } });
  const byField = Object.fromEntries(groups.map((g) => [g.field, g.values]));
  // Sphinx is selected but not among the eight best counted: it leads.
  assert.deepEqual(byField.species, ['Sphinx', 'Hydra', 'Dragon', 'Kraken', 'Unicorn', 'Basilisk', 'Chimera', 'Griffin', 'Phoenix']);
  // Ada is selected and already among the top four (ties by name), so it is not repeated.
  assert.deepEqual(byField.artists, ['Ed', 'Cy', 'Ada', 'Bo']);
  assert.deepEqual(byField.kind, ['Map', 'Storyboard', 'Graphic', 'Keyframe']);
  assert.deepEqual(groups.map((g) => g.label), ['Species', 'Artists', 'Style', 'Work type']);
});

test('tag picker with a query: names and aliases, groups of other fields added, themes and suggestions matched', () => {
  const assets = [
    { suggestions: [{ field: 'species', value: 'Sea serpent' }, { field: 'colors', value: 'Sea green' }] },
    { suggestions: [{ field: 'species', value: 'sea serpent' }, { field: 'environments', value: 'Seabed' }] },
  ];
  const found = content({ query: 'SEA', assets });
  assert.deepEqual(found.groups.map((g) => [g.label, g.values]), [
    ['Species', ['Kraken']], ['Environment', ['Sea cliffs']],
  ]);
  // Distinct, in the six suggestion fields only.
  assert.deepEqual(found.suggested, [{ field: 'species', value: 'Sea serpent' }, { field: 'environments', value: 'Seabed' }]);
  assert.deepEqual(content({ query: 'sumi' }).groups.map((g) => g.values), [['Ink wash']]);
  assert.deepEqual(content({ query: 'design' }).themes, ['Creature design', 'Graphic design']);
  assert.deepEqual(content().themes, [...VISUAL_THEMES]);
  assert.equal(content({ query: 'zzzz' }).empty, true);
  assert.equal(NO_TAGS, 'No matching tags. Try another word.');
});

test('tag picker: at most 8 suggestions and 12 terms per group', () => {
  const many = Array.from({ length: 20 }, (_, i) => ({ field: 'species', name: `Moth ${i}`, aliases: [] }));
  const assets = [{ suggestions: many.map((t) => ({ field: 'species', value: t.name })) }];
  const found = pickerContent({ terms: many, kinds: [], counts: new Map(), filters: {}, query: 'moth', assets });
  assert.equal(found.groups[0].values.length, 12);
  assert.equal(found.suggested.length, 8);
});

test('clicking a tag toggles it, takes the tag match, searches suggestions and ends a visual-meaning search', () => {
  assert.deepEqual(withTag({ visual: 'true', q: 'Forest', meaning: 'true' }, 'species', 'Dragon', 'any'),
    { visual: 'true', species: 'Dragon', tagMatch: 'any', ai: 'true' });
  assert.deepEqual(withTag({ q: 'dragon', species: 'Dragon' }, 'species', 'Dragon', 'all'),
    { q: 'dragon', tagMatch: 'all', ai: 'true' });
});

test('clicking a visual theme searches by meaning; clicking the active one clears both', () => {
  const on = withTheme({ visual: 'true', q: 'castle' }, 'Forest');
  assert.deepEqual(on, { visual: 'true', q: 'Forest', meaning: 'true' });
  assert.deepEqual(withTheme(on, 'Forest'), { visual: 'true' });
  assert.deepEqual(withTheme(on, 'Mountains'), { visual: 'true', q: 'Mountains', meaning: 'true' });
});

test('top bar texts', () => {
  assert.equal(pendingJobs([{ state: 'queued' }, { state: 'building' }, { state: 'cancelling' }, { state: 'ready' },
    { state: 'failed' }, { state: 'cancelled' }]), 3);
  assert.equal(initials('Elena Marsh'), 'EM');
  assert.equal(initials('  ravi   okafor jr '), 'RO');
  assert.equal(initials('Local preview'), 'LP');
  assert.equal(workspaceSubtitle(null), 'Your studio library');
  assert.equal(workspaceSubtitle(1234567), '1,234,567 catalog records · originals stay in place');
  assert.equal(workspaceTitle('clean'), 'Clean up');
});

const ROOTS = [{ name: 'Art', path: '/share/Art' }, { name: 'Refs', path: '/share/Art/Refs' }, { name: 'Other', path: '/mnt/other' }];

test('folder paths: the longest root, the parent within it, the breadcrumb', () => {
  assert.equal(rootOf('/share/Art/Refs/x', ROOTS)?.name, 'Refs');
  assert.equal(rootOf('/share/Artwork', ROOTS), null);
  assert.equal(parentOf('/share/Art/a/b', ROOTS), '/share/Art/a');
  assert.equal(parentOf('/share/Art', ROOTS), null);
  // The top of a nested root goes back to the roots, not into the outer root.
  assert.equal(parentOf('/share/Art/Refs', ROOTS), null);
  assert.equal(parentOf('/mnt/other/x', ROOTS), '/mnt/other');
  assert.deepEqual(breadcrumb('/share/Art/a/b c', ROOTS), [
    { label: 'Folders', path: null }, { label: 'Art', path: '/share/Art' },
    { label: 'a', path: '/share/Art/a' }, { label: 'b c', path: '/share/Art/a/b c' },
  ]);
  assert.equal(joinPath('/share/Art/', 'x.png'), '/share/Art/x.png');
});

test('folder texts, previewable names and ingest outcomes', () => {
  assert.equal(itemsLabel(12, 8.6), '12 items · 9 ms');
  assert.equal(rootsLabel(1), '1 root');
  assert.equal(rootsLabel(3), '3 roots');
  for (const name of ['a.JPG', 'b.psd', 'c.webm', 'd.indd']) assert.ok(isPreviewable(name), name);
  for (const name of ['notes.txt', 'jpg', '.png', 'archive.zip']) assert.ok(!isPreviewable(name), name);
  assert.deepEqual(ingestOutcome([{ assetId: 'a1', error: '' }, { assetId: '', error: 'x' }]), { ids: ['a1'], error: '' });
  assert.deepEqual(ingestOutcome([{ assetId: 'a1', error: '' }, { assetId: 'a1', error: '' }]).ids, ['a1']);
  assert.deepEqual(ingestOutcome([{ assetId: '', error: 'Not a file' }]), { ids: [], error: 'Not a file' });
  assert.deepEqual(ingestOutcome([]), { ids: [], error: 'nothing ingested' });
});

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

test('a card footer drops "Unspecified" and keeps the rest', () => {
  for (const [text, shown] of [['Approved · Unspecified', 'Approved'], ['Unspecified · 40%', '40%'],
    ['Unspecified · Unspecified', ''], ['In review · 80%', 'In review · 80%']]) {
    assert.equal(footerText(text), shown, text);
  }
});
