import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pendingJobs, initials, workspaceSubtitle, workspaceTitle } from '../../../ui/js/shell/topbar.js';

test('top bar texts', () => {
  assert.equal(pendingJobs([{ state: 'queued' }, { state: 'building' }, { state: 'cancelling' }, { state: 'ready' },
    { state: 'failed' }, { state: 'cancelled' }]), 3);
  assert.equal(initials('Elena Marsh'), 'EM');
  assert.equal(initials('  ravi   okafor jr '), 'RO');
  assert.equal(initials('Local preview'), 'LP');
  assert.equal(workspaceSubtitle(null), 'Your studio library');
  assert.equal(workspaceSubtitle(1234567), '1,234,567 catalog records · originals stay in place');
  assert.equal(workspaceTitle('clean'), 'Clean up');
});
