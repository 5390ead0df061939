import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readMe, readAssist } from '../../../ui/js/vault/vault.js';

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

test('search suggestions without a field are left out', () => {
  assert.deepEqual(readAssist({ suggestions: [{ field: 'artists', value: 'Ana', score: 0.5 }, { value: 'x' }] }),
    [{ field: 'artists', value: 'Ana', score: 0.5, matched: 'Ana' }]);
});
