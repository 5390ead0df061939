import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  removalState, purgePhrase, purgeReady, createPoller, groupHeading, receiptLine, MAX_REMOVAL,
} from '../../../ui/js/cleanup/rules.js';

test('copies may be removed only while 1 to 100 are ticked, enough paths remain and the preview is verified', () => {
  const rows = [
    // copies, verified, ticked, keep → enabled, line
    [3, true, 0, 2, false, 'No copies selected.'],
    [3, true, 1, 2, true, '1 selected for recoverable removal; 2 paths remain.'],
    [3, true, 2, 2, false, '2 selected for recoverable removal; 1 paths remain.'],
    [3, true, 2, 1, true, '2 selected for recoverable removal; 1 paths remain.'],
    [3, true, 3, 1, false, '3 selected for recoverable removal; 0 paths remain.'],
    [3, false, 1, 2, false, '1 selected for recoverable removal; 2 paths remain.'],
    [105, true, 100, 2, true, '100 selected for recoverable removal; 5 paths remain.'],
    [105, true, 101, 2, false, '101 selected for recoverable removal; 4 paths remain.'],
    [102, true, 101, 1, false, '101 selected for recoverable removal; 1 paths remain.'],
  ];
  for (const [copies, verified, ticked, keep, enabled, line] of rows) {
    const state = removalState({ copies: Number(copies), verified: !!verified }, Number(ticked), /** @type {1 | 2} */ (keep));
    assert.equal(state.enabled, enabled, `${copies} copies, ${ticked} ticked, keep ${keep}, verified ${verified}`);
    assert.equal(state.line, line);
    assert.equal(state.remaining, Number(copies) - Number(ticked));
  }
  assert.equal(MAX_REMOVAL, 100);
});

test('a group heading gives the copies and the size of each in MiB with two decimals', () => {
  assert.equal(groupHeading(3, 1572864), '3 exact copies · 1.50 MiB each');
  assert.equal(groupHeading(2, 1000), '2 exact copies · 0.00 MiB each');
});

test('the purge phrase is singular for one file and must be typed exactly with the backup tick', () => {
  assert.equal(purgePhrase(1), 'DELETE 1 FILE');
  assert.equal(purgePhrase(2), 'DELETE 2 FILES');
  const one = { state: 'draft', files: [{}] };
  const rows = [
    [one, true, 'DELETE 1 FILE', true],
    [one, false, 'DELETE 1 FILE', false],
    [one, true, 'DELETE 1 FILES', false],
    [one, true, 'delete 1 file', false],
    [one, true, ' DELETE 1 FILE', false],
    [one, true, '', false],
    [{ state: 'queued', files: [{}] }, true, 'DELETE 1 FILE', false],
    [{ state: 'draft', files: [{}, {}] }, true, 'DELETE 2 FILES', true],
    [{ state: 'draft', files: [] }, true, 'DELETE 0 FILES', false],
  ];
  for (const [job, backup, typed, ready] of rows)
    assert.equal(purgeReady(/** @type {any} */ (job), !!backup, String(typed)), ready, `${JSON.stringify(job)} ${backup} "${typed}"`);
});

test('receipt lines name what happened to each file', () => {
  assert.equal(receiptLine({ result: 'purged', note: '' }), 'Permanently purged');
  assert.equal(receiptLine({ result: 'missing', note: '' }), 'Missing without journal confirmation — review');
  assert.equal(receiptLine({ result: 'kept', note: 'Its checksum changed; it was not deleted.' }), 'Kept: Its checksum changed; it was not deleted.');
});

/** Timers that run only when told to. */
function fakeTimers() {
  /** @type {Map<number, {run: () => void, ms: number}>} */
  const waiting = new Map();
  let next = 1;
  return {
    waiting,
    setTimeout(/** @type {() => void} */ run, /** @type {number} */ ms) { waiting.set(next, { run, ms }); return next++; },
    clearTimeout(/** @type {number} */ id) { waiting.delete(id); },
    fire() {
      const due = [...waiting.values()];
      waiting.clear();
      for (const t of due) t.run();
    },
  };
}

test('the poller reloads every 2000 ms while work is pending and rests once it is not', () => {
  const timers = fakeTimers();
  let loads = 0;
  const poller = createPoller(() => { loads += 1; }, { timers });
  poller.again(true);
  assert.deepEqual([...timers.waiting.values()].map((t) => t.ms), [2000]);
  timers.fire();
  assert.equal(loads, 1);
  poller.again(true);
  poller.again(true);
  assert.equal(timers.waiting.size, 1, 'one reload is scheduled at a time');
  poller.again(false);
  assert.equal(timers.waiting.size, 0);
  assert.equal(poller.scheduled, false);
});

test('a stopped poller leaves no timer and a load finishing after the stop schedules nothing', () => {
  const timers = fakeTimers();
  let loads = 0;
  const poller = createPoller(() => { loads += 1; }, { timers });
  poller.again(true);
  poller.stop();
  assert.equal(timers.waiting.size, 0);
  poller.again(true);
  assert.equal(timers.waiting.size, 0);
  timers.fire();
  assert.equal(loads, 0);
  assert.equal(poller.stopped, true);
});
