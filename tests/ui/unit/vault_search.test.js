import { test } from 'node:test';
import assert from 'node:assert/strict';
import { VaultSearch } from '../../../ui/js/model/vault_search.js';

test('the codec is frozen and lists the multi-value keys in order', () => {
  assert.ok(Object.isFrozen(VaultSearch));
  assert.ok(Object.isFrozen(VaultSearch.fields));
  assert.equal(VaultSearch.fields[0], 'favoritedBy');
  assert.equal(VaultSearch.fields.at(-1), 'kind');
  assert.equal(VaultSearch.fields.length, 38);
});

test('values keeps distinct non-empty texts, numbers and booleans as text', () => {
  const cases = [
    [undefined, []],
    [null, []],
    ['', []],
    ['Dragon', ['Dragon']],
    [0, ['0']],
    [false, ['false']],
    [['a', '', 'b', 'a', null, 3, { x: 1 }, true], ['a', 'b', '3', 'true']],
  ];
  for (const [input, expected] of cases) assert.deepEqual(VaultSearch.values(input), expected, JSON.stringify(input));
});

test('filters survive a round trip through the address', () => {
  const cases = [
    { q: 'forest spirit' },
    { species: ['Dragon', 'Wyvern'], tagMatch: 'all' },
    { species: ['Dragon', 'Wyvern'], tagMatch: 'any' },
    { characters: 'Ash, the Elder' },
    { characters: ['Ash, the Elder', 'Mira & co'], tagMatch: 'all' },
    { status: 'In review', visual: 'true', preview: 'all', sort: 'relevance' },
    { q: '100% human + AI?', creationOrigin: 'Human + AI' },
    { kind: ['Logo / wordmark', 'Map'], tagMatch: 'all', from: '2024-01-01' },
  ];
  for (const filters of cases) {
    assert.deepEqual(VaultSearch.parse(VaultSearch.params(filters)), filters, JSON.stringify(filters));
  }
});

test('parse takes lists for repeated multi-value keys and the last value otherwise', () => {
  const cases = [
    ['species=A&species=B', { species: ['A', 'B'], tagMatch: 'all' }],
    ['?species=A', { species: 'A' }],
    ['species=A&species=B&tagMatch=any', { species: ['A', 'B'], tagMatch: 'any' }],
    ['status=Approved&status=Rejected', { status: 'Rejected' }],
    ['q=', { q: '' }],
    ['q', { q: '' }],
    ['species=A&species=A', { species: 'A' }],
    // An empty value is no value: it never hides the ones given.
    ['species=A&species=', { species: 'A' }],
    ['species=&species=A', { species: 'A' }],
    ['species=A&species=&species=B', { species: ['A', 'B'], tagMatch: 'all' }],
    ['status=Approved&status=', { status: 'Approved' }],
    ['species=&species=', { species: '' }],
    ['', {}],
  ];
  for (const [query, expected] of cases) assert.deepEqual(VaultSearch.parse(query), expected, query);
});

test('params writes one entry per value and leaves out empty values', () => {
  const cases = [
    [{ species: ['A', 'B'] }, 'species=A&species=B'],
    [{ q: '', status: null, sort: undefined, kind: [] }, ''],
    [{ characters: 'Ash, the Elder' }, 'characters=Ash%2C+the+Elder'],
    [{ limit: 0, offset: '' }, 'limit=0'],
  ];
  for (const [filters, expected] of cases) assert.equal(VaultSearch.params(filters), expected);
});

test('toggle adds, removes, keeps one value as text and drops the key when empty', () => {
  const cases = [
    [{}, 'species', 'A', { species: 'A' }],
    [{ species: 'A' }, 'species', 'B', { species: ['A', 'B'] }],
    [{ species: ['A', 'B'] }, 'species', 'A', { species: 'B' }],
    [{ species: 'A', q: 'x' }, 'species', 'A', { q: 'x' }],
    // One format at a time: a second one replaces the first.
    [{ format: 'PSD' }, 'format', 'PNG', { format: 'PNG' }],
    [{ format: 'PNG' }, 'format', 'PNG', {}],
  ];
  for (const [filters, key, value, expected] of cases) {
    const before = structuredClone(filters);
    assert.deepEqual(VaultSearch.toggle(filters, key, value), expected);
    assert.deepEqual(filters, before, 'the given filters are left as they were');
  }
});
