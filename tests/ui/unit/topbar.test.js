import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pendingJobs, finishedJobs, initials, workspaceSubtitle, workspaceTitle } from '../../../ui/js/shell/topbar.js';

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

test('the jobs announced as finished: ready or failed since the last look, never cancelled ones', () => {
  const before = new Map([['queued', 'queued'], ['building', 'building'], ['done', 'ready'], ['stopping', 'cancelling']]);
  const now = [
    { id: 'queued', state: 'ready' }, { id: 'building', state: 'failed' }, { id: 'done', state: 'ready' },
    { id: 'stopping', state: 'cancelled' }, { id: 'new-and-done', state: 'ready' }, { id: 'new', state: 'queued' },
  ];
  assert.deepEqual(finishedJobs(before, now).map((j) => j.id), ['queued', 'building', 'new-and-done']);
  assert.deepEqual(finishedJobs(new Map(now.map((j) => [j.id, j.state])), now), [], 'nothing changed');
});
