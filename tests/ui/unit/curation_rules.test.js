import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  mergeTargets, entryOrder, termLabel, definitionText, renameProblem, savedSearchNameProblem, usageText, updatedText,
} from '../../../ui/js/curation/curation_rules.js';

/** @param {string} id @param {string} field @param {string} name */
const term = (id, field, name, aliases = [], definition = '') => ({ id, field, name, aliases, definition });
const TERMS = [
  term('s1', 'species', 'Owl'), term('s2', 'species', 'Dragon', ['Drake']), term('c1', 'colors', 'Amber'),
  term('s3', 'species', 'Bear'), term('u1', 'universes', 'Emberfall'),
];

test('a merge offers the other terms of the same field only, never the term itself', () => {
  const cases = [
    ['s1', ['Bear', 'Dragon']],
    ['s2', ['Bear', 'Owl']],
    ['c1', []],
  ];
  for (const [id, names] of cases) {
    const chosen = TERMS.find((t) => t.id === id);
    assert.deepEqual(mergeTargets(TERMS, chosen).map((t) => t.name), names, id);
  }
});

test('entries read as the field label and the name, in the record field order', () => {
  assert.deepEqual(entryOrder(TERMS).map(termLabel),
    ['Universe · Emberfall', 'Species · Bear', 'Species · Dragon', 'Species · Owl', 'Color / palette · Amber']);
  assert.equal(definitionText(term('x', 'species', 'Dragon', ['Drake', 'Wyrm'], 'A fire lizard')), 'A fire lizard · Aliases: Drake, Wyrm');
  assert.equal(definitionText(term('x', 'species', 'Owl')), 'No definition yet');
});

test('entries of fields the record does not show come after its sections, by field, under the field\'s own name', () => {
  const terms = [term('x2', 'zones', 'Alpha'), term('x1', 'eras', 'Bronze'), term('s1', 'objectives', 'Key art'),
    term('x3', 'eras', 'Antiquity'), term('u1', 'universes', 'Emberfall')];
  assert.deepEqual(entryOrder(terms).map(termLabel), ['Universe · Emberfall', 'Objective / purpose · Key art',
    'eras · Antiquity', 'eras · Bronze', 'zones · Alpha']);
  assert.equal(definitionText(term('x', 'species', 'Owl', ['', 'Strix'])), 'No definition yet · Aliases: Strix', 'blank aliases left out');
});

test('names: required, within their limits, and a rename changes the name', () => {
  const owl = TERMS[0];
  const cases = [
    [renameProblem('  ', owl), 'Enter the canonical name.'],
    [renameProblem('x'.repeat(150), owl), ''],
    [renameProblem('x'.repeat(151), owl), 'The canonical name can have at most 150 characters.'],
    [renameProblem(' Owl ', owl), 'Enter a name other than the current one.'],
    [renameProblem('Barn owl', owl), ''],
    [savedSearchNameProblem(''), 'Enter a name for the saved search.'],
    [savedSearchNameProblem('n'.repeat(100)), ''],
    [savedSearchNameProblem('n'.repeat(101)), "A saved search's name can have at most 100 characters."],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
  assert.equal(usageText(3), 'This entry is linked to 3 images. A catalog snapshot is taken before applying the change.');
  assert.equal(updatedText(12), 'Vocabulary updated on 12 images. Undo is available in recent changes.');
});
