import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Store } from '../../../ui/js/core/store.js';

test('the store announces only keys that changed', () => {
  const store = new Store();
  const seen = [];
  store.on('change', (keys) => seen.push(keys));
  store.on('change:selection', (state) => seen.push(['selection', state.selection]));
  store.set({ selection: ['a'], inFlight: 0 });
  store.set({ selection: store.state.selection });
  assert.deepEqual(seen, [['selection', ['a']], ['selection']]);
});
