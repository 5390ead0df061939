import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildBulkChange, sharedText, EDITOR_FIELDS, EMPTY_CHANGE, savedMessage,
} from '../../../ui/js/inspector/bulk_change.js';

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
