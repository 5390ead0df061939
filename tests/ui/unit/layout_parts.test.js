import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  aspectOf, cardInNextRow, cardsBetween, largeHeight, mosaicPositions, rowHeight, stackPositions, DEFAULT_ASPECT,
} from '../../../ui/js/search/grid_layout.js';
import { pickerContent, withTag, withTheme, activeTags, VISUAL_THEMES, NO_TAGS } from '../../../ui/js/search/tag_picker.js';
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

/** The rows of a layout: the indexes of the cards that share a top. */
function rowsOf(at, n) {
  const rows = [];
  for (let i = 0; i < n; i += 1) {
    if (!rows.length || at.y[rows.at(-1)[0]] !== at.y[i]) rows.push([]);
    rows.at(-1).push(i);
  }
  return rows;
}

test('justified rows: each row one height, every picture its own proportions, full rows flush with the grid', () => {
  const gap = 10;
  const chrome = 50;
  const cases = [
    // [aspects, width, target]: at height 100 the natural widths are 150, 100, 200, 133.3, 150.
    [[1.5, 1, 2, 4 / 3, 1.5], 500, 100],
    [Array.from({ length: 2000 }, (_, i) => [0.66, 1, 1.5, 1.78, 2.4, 0][i % 6]), 1234, 187.2],
    [[0.5, 0.5, 3, 0.7, 1, 1, 1, 1, 1, 1, 4], 800, 120],
  ];
  for (const [aspects, width, target] of cases) {
    const at = mosaicPositions(aspects, width, target, gap, chrome);
    const rows = rowsOf(at, aspects.length);
    rows.forEach((row, r) => {
      const height = at.height[row[0]];
      for (const i of row) {
        assert.equal(at.height[i], height, `row ${r}: one height`);
        const aspect = aspects[i] > 0 ? aspects[i] : DEFAULT_ASPECT;
        assert.ok(Math.abs(at.width[i] / (height - chrome) - aspect) < 1e-9, `card ${i} keeps its proportions`);
      }
      const end = at.x[row.at(-1)] + at.width[row.at(-1)];
      const flush = Math.abs(end - width) < 1e-6;
      if (r < rows.length - 1) assert.ok(flush, `row ${r} ends at ${end} of ${width}`);
      else assert.ok(flush || (end < width && Math.abs(height - chrome - target) < 1e-9), 'a last row that is not full keeps the target height');
      // Rows stay near the target: between half and twice it.
      assert.ok(height - chrome > target / 2 && height - chrome < target * 2, `row ${r} height ${height - chrome}`);
      if (r) assert.ok(Math.abs(at.y[row[0]] - (at.y[rows[r - 1][0]] + at.height[rows[r - 1][0]] + gap)) < 1e-6, 'rows follow one another');
    });
    const last = rows.at(-1)[0];
    assert.ok(Math.abs(at.total - (at.y[last] + at.height[last])) < 1e-6);
  }
});

test('justified rows: edge cases', () => {
  assert.equal(mosaicPositions([], 500, 100, 8, 0).total, 0);
  assert.equal(mosaicPositions([1, 1], 0, 100, 8, 0).total, 0);
  // A panorama wider than the grid takes the grid's width, and its height shrinks with it.
  const wide = mosaicPositions([10], 400, 100, 8, 0);
  assert.equal(wide.width[0], 400);
  assert.equal(wide.height[0], 40);
});

test('the cards in a band: binary searches agree with a walk over every card', () => {
  const aspects = Array.from({ length: 500 }, (_, i) => [0.66, 1, 1.5, 1.78, 2.4][i % 5]);
  for (const at of [mosaicPositions(aspects, 1000, 150, 12, 90), stackPositions(500, 1000, 120, 4)]) {
    for (const [from, to] of [[0, 900], [-500, 100], [5000, 7000], [at.total - 10, at.total + 1000], [at.total + 10, at.total + 20]]) {
      const meets = [...aspects.keys()].filter((i) => at.y[i] + at.height[i] > from && at.y[i] < to);
      const { first, last } = cardsBetween(at, 500, from, to);
      const found = last >= first ? Array.from({ length: last - first + 1 }, (_, k) => first + k) : [];
      assert.deepEqual(found, meets, `${from}..${to}`);
    }
  }
});

test('a row up or down: the same place along the next row, its last card when it is shorter', () => {
  // Rows of 3, 2 and 3 cards.
  const at = mosaicPositions([1, 1, 1, 2, 2, 1, 1, 1], 320, 100, 10, 0);
  assert.deepEqual(rowsOf(at, 8), [[0, 1, 2], [3, 4], [5, 6, 7]]);
  const cases = [[0, 1, 3], [2, 1, 4], [4, 1, 6], [6, -1, 4], [3, -1, 0], [1, -1, 1], [7, 1, 7]];
  for (const [from, direction, to] of cases) assert.equal(cardInNextRow(at, 8, from, direction), to, `${from} ${direction}`);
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

test('tag picker file types: the common formats the server has seen, chosen first, then those the search finds', () => {
  const formatCounts = new Map([['PNG', 4], ['TIFF', 0]]);
  const fileTypes = (over) => content({ formats: ['psd', 'JPEG', 'TIFF', 'XCF'], formatCounts, ...over }).groups.find((g) => g.field === 'format');
  // XCF is no common format; PNG is seen through the counts; TIFF is seen but found nowhere in this search.
  assert.deepEqual(fileTypes({}), { field: 'format', label: 'File type', values: ['PNG', 'JPEG', 'PSD', 'TIFF'] });
  assert.deepEqual(fileTypes({ filters: { format: 'TIFF' } }).values, ['TIFF', 'PNG', 'JPEG', 'PSD']);
  assert.deepEqual(fileTypes({ query: 'jp' }).values, ['JPEG']);
  assert.equal(content({}).groups.some((g) => g.field === 'format'), false, 'none when the server named no formats');
});

test('tag picker: chosen tags of fields outside its groups show under their facet names, and all chosen tags count', () => {
  const filters = { universes: ['North sea', 'Ember'], lore: 'Old pact', species: 'Hydra', kind: 'Map', format: 'PNG', q: 'x', visual: 'true' };
  const groups = content({ filters }).groups.map((g) => [g.label, g.values]);
  assert.deepEqual(groups.filter(([label]) => ['Universe', 'Lore'].includes(label)), [['Universe', ['North sea', 'Ember']], ['Lore', ['Old pact']]]);
  assert.equal(activeTags(filters), 6);
  assert.equal(activeTags({ visual: 'true', q: 'dragon' }), 0);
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
