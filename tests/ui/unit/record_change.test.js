import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  recordState, withDraft, buildRecordChange, pendingEntryProblem, recordShortcut, parseCount,
} from '../../../ui/js/record/record_change.js';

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
