import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  termKey, matchTerm, addBoxOffer, narrowTerms, filterSections, termsByField, existingTerms, termFormProblem,
  nameAtCaret, nameSuggestions, withChosenName, namesNotInVocabulary,
} from '../../../ui/js/model/vocabulary.js';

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

test('a list of names: the name at the caret, and the text after a name is chosen for it', () => {
  assert.deepEqual(nameAtCaret('Owl, Dra', 8), { start: 4, end: 8, name: 'Dra' });
  assert.deepEqual(nameAtCaret('Owl, Dra, Moth', 6), { start: 4, end: 8, name: 'Dra' });
  assert.deepEqual(nameAtCaret('Dra', 3), { start: 0, end: 3, name: 'Dra' });
  const cases = [
    ['Dra', 3, { text: 'Dragon, ', caret: 8 }, 'the only name'],
    ['Owl, dra', 8, { text: 'Owl, Dragon, ', caret: 13 }, 'the last name'],
    ['Owl,dra', 7, { text: 'Owl, Dragon, ', caret: 13 }, 'without a space after the comma'],
    ['Owl, dra, Moth', 8, { text: 'Owl, Dragon, Moth', caret: 13 }, 'a name between two others'],
  ];
  for (const [text, caret, after, why] of cases) {
    assert.deepEqual(withChosenName(/** @type {string} */ (text), /** @type {number} */ (caret), 'Dragon'), after, why);
  }
});

test('names offered for a typed name: by name or alias, names starting with it first, none already in the list', () => {
  assert.deepEqual(nameSuggestions(SPECIES, 'dra').map((t) => t.name), ['Dragon', 'Dragonfly']);
  assert.deepEqual(nameSuggestions(SPECIES, 'dra', ['Dragon']).map((t) => t.name), ['Dragonfly']);
  assert.deepEqual(nameSuggestions(SPECIES, 'phon').map((t) => t.name), ['Griffin'], 'through an alias');
  assert.deepEqual(nameSuggestions(SPECIES, 'fly').map((t) => t.name), ['Dragonfly']);
  assert.deepEqual(nameSuggestions([term('a', 'Sea Dragon'), term('b', 'Dragon')], 'drag').map((t) => t.name), ['Dragon', 'Sea Dragon']);
  assert.deepEqual(nameSuggestions(SPECIES, '  '), []);
});

test('names that are no name or alias of a term, as typed', () => {
  assert.deepEqual(namesNotInVocabulary(SPECIES, 'Dragon, Dragn, drake, , great wyrm, Unicorn'), ['Dragn', 'Unicorn']);
  assert.deepEqual(namesNotInVocabulary(SPECIES, ''), []);
});
