import { test } from 'node:test';
import assert from 'node:assert/strict';
import { selectionActions, EDIT_LIMIT } from '../../../ui/js/search/selection_bar.js';
import { roleCan } from '../../../ui/js/core/roles.js';

test('selection limits: edit 1 to 500 and never for viewers, compare 2 to 4, basket from 1', () => {
  const cases = [
    [0, 'admin', { edit: false, compare: false, basket: false }],
    [1, 'contributor', { edit: true, compare: false, basket: true }],
    [4, 'admin', { edit: true, compare: true, basket: true }],
    [5, 'admin', { edit: true, compare: false, basket: true }],
    [EDIT_LIMIT, 'admin', { edit: true, compare: false, basket: true }],
    [EDIT_LIMIT + 1, 'admin', { edit: false, compare: false, basket: true }],
    [2, 'viewer', { edit: false, compare: true, basket: true }],
  ];
  for (const [count, role, actions] of cases) {
    assert.deepEqual(selectionActions(count, roleCan(role, 'edit')), actions, `${count} ${role}`);
  }
});
