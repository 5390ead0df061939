import { test } from 'node:test';
import assert from 'node:assert/strict';
import { retryPlan, isTransient } from '../../../ui/js/previews/failure_box.js';

test('transient failures retry after 1, 2 and 4 seconds, then wait for the person', () => {
  const busy = Object.assign(new Error('Preview response 503'), { status: 503 });
  const table = [
    [busy, 0, { automatic: true, delayMs: 1000 }],
    [busy, 1, { automatic: true, delayMs: 2000 }],
    [busy, 2, { automatic: true, delayMs: 4000 }],
    [busy, 3, { automatic: false, delayMs: 0 }],
    [Object.assign(new Error('x'), { status: 429 }), 0, { automatic: true, delayMs: 1000 }],
    [Object.assign(new Error('x'), { status: 504 }), 0, { automatic: true, delayMs: 1000 }],
    [new TypeError('Failed to fetch'), 0, { automatic: true, delayMs: 1000 }],
    [new Error('Lost connection to the server'), 1, { automatic: true, delayMs: 2000 }],
    [Object.assign(new Error('Preview response 404'), { status: 404 }), 0, { automatic: false, delayMs: 0 }],
    [Object.assign(new Error('Unsupported file'), { status: 500 }), 0, { automatic: false, delayMs: 0 }],
  ];
  for (const [error, retries, plan] of table) {
    assert.deepEqual(retryPlan(error, retries), plan, `${error.message} after ${retries}`);
    assert.equal(isTransient(error), plan.automatic || retries >= 3);
  }
});
