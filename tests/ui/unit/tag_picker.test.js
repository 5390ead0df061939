import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  pickerContent, withTag, withTheme, activeTags, VISUAL_THEMES, NO_TAGS, orderTagValues,
} from '../../../ui/js/search/tag_picker.js';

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

test('tag values: selected first, then counted, then the rest, each alphabetically without case', () => {
  const counts = new Map([['owl', 2], ['Bear', 5], ['cat', 0]]);
  assert.deepEqual(orderTagValues(['zebra', 'owl', 'cat', 'Bear', 'ant', 'Yak'], ['zebra', 'ant'], counts),
    ['ant', 'zebra', 'Bear', 'owl', 'cat', 'Yak']);
});
