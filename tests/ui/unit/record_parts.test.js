import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  termKey, matchTerm, addBoxOffer, narrowTerms, filterSections, termsByField, existingTerms, termFormProblem,
} from '../../../ui/js/model/vocabulary.js';
import { draftKey, draftOffer, createDrafts } from '../../../ui/js/record/drafts.js';
import {
  recordState, withDraft, buildRecordChange, pendingEntryProblem, recordShortcut, parseCount,
} from '../../../ui/js/record/record_change.js';

/** @param {string} id @param {string} name @param {string[]} [aliases] */
const term = (id, name, aliases = []) => ({ id, field: 'species', name, aliases, definition: `${name} definition` });
const SPECIES = [
  term('t1', 'Dragon', ['Drake', 'Great  Wyrm']),
  term('t2', 'Dragonfly'),
  term('t3', 'Griffin', ['Gryphon']),
  term('t4', 'Ｋｏｉ Carp'),
];

test('comparison key: NFKC, trimmed, white space collapsed, lower case', () => {
  assert.equal(termKey('  Great \t\n Wyrm '), 'great wyrm');
  assert.equal(termKey('Ｋｏｉ'), 'koi');
  assert.equal(termKey('ﬁre'), 'fire');
  assert.equal(termKey(null), '');
});

test('matching a typed text to a term', () => {
  const cases = [
    ['dragon', 't1', 'exact name wins over a term containing it'],
    ['  GREAT   wyrm ', 't1', 'alias with other case and extra spaces'],
    ['drake', 't1', 'alias'],
    ['gry', 't3', 'only term containing the text (in an alias)'],
    ['grif', 't3', 'only term containing the text (in the name)'],
    ['koi', 't4', 'full-width name matches through NFKC'],
    ['dra', null, 'contained in two terms'],
    ['unicorn', null, 'nothing'],
    ['   ', null, 'empty'],
  ];
  for (const [typed, id, why] of cases) {
    assert.equal(matchTerm(SPECIES, /** @type {string} */ (typed))?.id ?? null, id, why);
  }
});

test('the add box offers Add for a match, Create for anything else, nothing while empty', () => {
  assert.deepEqual(addBoxOffer(SPECIES, ''), { label: 'Add', disabled: true, term: null });
  assert.equal(addBoxOffer(SPECIES, 'grif').label, 'Add Griffin');
  assert.equal(addBoxOffer(SPECIES, ' dra ').label, 'Create “dra”');
  assert.deepEqual(narrowTerms(SPECIES, 'dra').map((t) => t.id), ['t1', 't2']);
});

test('section filter keeps sections by title and terms by name or alias', () => {
  const byField = termsByField([...SPECIES, { id: 'c1', field: 'colors', name: 'Teal', aliases: [], definition: '' }]);
  const visible = filterSections(byField, 'gryph');
  assert.deepEqual([...visible.keys()], ['species']);
  assert.deepEqual([.../** @type {Set<string>} */ (visible.get('species'))], ['t3']);
  assert.equal(filterSections(byField, 'palette').get('colors'), 'all');
  assert.equal(filterSections(byField, '').size, 32);
});

test('term form: limits and the existing terms it lists', () => {
  assert.equal(termFormProblem({ name: ' ', definition: 'abc', aliases: '' }), 'Enter the canonical name.');
  assert.match(String(termFormProblem({ name: 'x'.repeat(151), definition: 'abc', aliases: '' })), /150/);
  assert.match(String(termFormProblem({ name: 'Ok', definition: 'ab', aliases: '' })), /3 to 1000/);
  assert.match(String(termFormProblem({ name: 'Ok', definition: 'abc', aliases: 'a'.repeat(1001) })), /1000/);
  assert.equal(termFormProblem({ name: 'Ok', definition: 'abc', aliases: 'a'.repeat(1000) }), null);
  const many = Array.from({ length: 20 }, (_, i) => term(`m${i}`, `Moth ${i}`));
  assert.equal(existingTerms(many, 'moth').length, 15);
  assert.deepEqual(existingTerms(SPECIES, 'wyrm').map((t) => t.id), ['t1']);
});

test('draft keys name the user, or local-preview without one', () => {
  assert.equal(draftKey('u-ines', 'ast-000042'), 'zavo-draft:u-ines:ast-000042');
  assert.equal(draftKey(null, 'ast-1'), 'zavo-draft:local-preview:ast-1');
});

test('a draft is offered for restoring only while the asset keeps its version', () => {
  assert.equal(draftOffer(null, { version: 3 }), null);
  assert.equal(draftOffer(/** @type {any} */ ({ version: 3 }), { version: 3 }), 'restore');
  assert.equal(draftOffer(/** @type {any} */ ({ version: 3 }), { version: 4 }), 'stale');
});

test('drafts survive a round trip; broken entries and refusing storages read as none', () => {
  /** @type {Map<string, string>} */
  const map = new Map();
  const storage = { getItem: (/** @type {string} */ k) => map.get(k) ?? null,
    setItem: (/** @type {string} */ k, /** @type {string} */ v) => { map.set(k, v); },
    removeItem: (/** @type {string} */ k) => { map.delete(k); } };
  const drafts = createDrafts(storage);
  const draft = /** @type {any} */ ({ version: 2, at: 'now', values: { species: ['Dragon'] } });
  assert.equal(drafts.write('k', draft), true);
  assert.deepEqual(drafts.read('k'), draft);
  drafts.remove('k');
  assert.equal(drafts.read('k'), null);
  map.set('bad', '{not json');
  assert.equal(drafts.read('bad'), null);
  const full = createDrafts({ ...storage, setItem: () => { throw new Error('QuotaExceededError'); } });
  assert.equal(full.write('k', draft), false);
});

const ASSET = {
  id: 'a1', version: 5,
  metadata: {
    species: ['Dragon', 'Griffin'], colors: ['Teal'], kind: 'Species art', creationOrigin: '',
    sceneSummary: 'Dusk', reviewedFields: ['species'], subjects: [{ species: 'Dragon', count: 2 }],
  },
};

test('an unchanged record sends nothing', () => {
  assert.deepEqual(buildRecordChange(ASSET, recordState(ASSET)), {});
});

test('a record save sends only the parts that differ', () => {
  const state = recordState(ASSET);
  state.values.species = ['Griffin', 'Dragon', 'Wyvern'];
  state.counts.Wyvern = 4;
  state.counts.Griffin = null;
  state.origin = '100% human';
  state.summary = '  Dusk  ';
  assert.deepEqual(buildRecordChange(ASSET, state), {
    species: ['Griffin', 'Dragon', 'Wyvern'],
    subjects: [{ species: 'Dragon', count: 2 }, { species: 'Wyvern', count: 4 }],
    creationOrigin: '100% human',
  });
  state.values.species = ['Griffin'];
  assert.deepEqual(buildRecordChange(ASSET, state).subjects, [], 'counts of unchosen species are dropped');
});

test('a typed add-box entry blocks saving with the section named', () => {
  assert.equal(pendingEntryProblem({ species: '  ' }), null);
  assert.equal(pendingEntryProblem({ artists: 'Noor' }),
    'Confirm or clear the typed concept artists / art credits entry before saving.');
});

test('record shortcuts: h, m, i choose the origin, 1–9 the work type; modifiers do nothing', () => {
  assert.deepEqual(recordShortcut({ key: 'h' }), { origin: '100% human' });
  assert.deepEqual(recordShortcut({ key: 'M' }), { origin: 'Human + AI' });
  assert.deepEqual(recordShortcut({ key: 'i' }), { origin: 'AI' });
  assert.deepEqual(recordShortcut({ key: '1' }), { kind: 'Unclassified' });
  assert.deepEqual(recordShortcut({ key: '9' }), { kind: 'Keyframe' });
  assert.equal(recordShortcut({ key: '0' }), null);
  assert.equal(recordShortcut({ key: 'h', metaKey: true }), null);
  assert.equal(recordShortcut({ key: 'i', ctrlKey: true }), null);
});

test('subject counts are whole numbers from 1 to 10000, else unknown', () => {
  assert.deepEqual(['', '0', '1', '2.5', '10000', '10001', 'x'].map(parseCount), [null, null, 1, null, 10000, null, null]);
});

test('a restored draft lays its parts over the record and ignores what it lacks or mangled', () => {
  const base = recordState(ASSET);
  const restored = withDraft(base, /** @type {any} */ ({
    version: 5, values: { species: ['Wyvern'], notAField: ['x'], colors: 'Red' }, origin: 'AI', summary: 7,
  }));
  assert.deepEqual(restored.values.species, ['Wyvern']);
  assert.deepEqual(restored.values.colors, ['Teal'], 'a non-list keeps the record value');
  assert.equal('notAField' in restored.values, false);
  assert.equal(restored.origin, 'AI');
  assert.equal(restored.summary, 'Dusk');
  assert.equal(restored.kind, 'Species art');
});
