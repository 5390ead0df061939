import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Store } from '../../../ui/js/core/store.js';
import { filtersFromAddress, addressFor } from '../../../ui/js/shell/address.js';
import { readMe } from '../../../ui/js/vault/vault.js';
import { statusText } from '../../../ui/js/core/status.js';
import { clampSize, CARD_SIZE, INSPECTOR_WIDTH } from '../../../ui/js/core/personal.js';

test('the store announces only keys that changed', () => {
  const store = new Store();
  const seen = [];
  store.on('change', (keys) => seen.push(keys));
  store.on('change:selection', (state) => seen.push(['selection', state.selection]));
  store.set({ selection: ['a'], inFlight: 0 });
  store.set({ selection: store.state.selection });
  assert.deepEqual(seen, [['selection', ['a']], ['selection']]);
});

test('the address holds filters and the inspected asset, never paging', () => {
  const cases = [
    ['?visual=true&preview=all&species=A&species=B&asset=x%2F1&offset=60&limit=60',
      { visual: 'true', preview: 'all', species: ['A', 'B'], tagMatch: 'all' }, 'x/1'],
    ['', { visual: 'false', preview: 'all' }, null],
    ['?q=forest&visual=true', { visual: 'true', preview: 'all', q: 'forest' }, null],
  ];
  for (const [search, filters, asset] of cases) {
    const read = filtersFromAddress(search, { visual: 'false', preview: 'all' });
    assert.deepEqual(read, { filters, asset }, search);
  }
  assert.equal(addressFor({ q: 'a, b', visual: 'true' }, 'id 7'), '/?q=a%2C+b&visual=true&asset=id+7');
  assert.equal(addressFor({}, null), '/');
});

test('"/api/me" answers are read in both shapes', () => {
  const wrapped = readMe({
    user: { id: 'u1', name: 'Ana', role: 'viewer' }, users: ['Ana', { name: 'Bo', role: 'admin' }],
    studio: { enabled: false },
  });
  assert.deepEqual(wrapped.user, { id: 'u1', name: 'Ana', role: 'viewer' });
  assert.deepEqual(wrapped.users.map((u) => u.name), ['Ana', 'Bo']);
  assert.deepEqual(wrapped.studio, { enabled: false });
  const bare = readMe({ id: 7, name: 'Cy', role: 'admin' });
  assert.deepEqual(bare, { user: { id: '7', name: 'Cy', role: 'admin' }, users: [], studio: null });
});

test('status line texts', () => {
  const cases = [
    [{ offline: true, health: 'ok' }, 'Source folder offline · cached previews available'],
    [{ health: 'Indexing 40 files' }, 'Indexing 40 files'],
    [{}, 'Studio service connected'],
    [null, 'Studio service unavailable · retry when connected'],
  ];
  for (const [answer, text] of cases) assert.equal(statusText(answer), text);
});

test('layout sizes stay within their bounds', () => {
  const cases = [
    [undefined, CARD_SIZE, 260], [100, CARD_SIZE, 120], [999, CARD_SIZE, 520], ['300', CARD_SIZE, 300],
    [null, INSPECTOR_WIDTH, 380], [250, INSPECTOR_WIDTH, 300], [701, INSPECTOR_WIDTH, 700], ['x', INSPECTOR_WIDTH, 380],
  ];
  for (const [value, range, expected] of cases) assert.equal(clampSize(value, range), expected, String(value));
});
