import { test } from 'node:test';
import assert from 'node:assert/strict';
import { draftKey, draftOffer, createDrafts } from '../../../ui/js/record/drafts.js';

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
