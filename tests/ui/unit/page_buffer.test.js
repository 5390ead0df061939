import { test } from 'node:test';
import assert from 'node:assert/strict';
import { VaultPageBuffer } from '../../../ui/js/previews/page_buffer.js';

/** A loader whose pages the test answers by hand. */
function pages() {
  const calls = [];
  const load = (key, signal) => new Promise((resolve, reject) => {
    calls.push({ key, signal, resolve, reject });
  });
  return { calls, load };
}

test('prepare loads once per key and reports the page', async () => {
  const { calls, load } = pages();
  const seen = [];
  const buffer = new VaultPageBuffer(load, (page) => seen.push(page));
  const first = buffer.prepare('offset=60');
  assert.equal(buffer.prepare('offset=60'), first);
  assert.equal(buffer.take('offset=60'), first);
  assert.equal(calls.length, 1);
  calls[0].resolve({ assets: [1] });
  assert.deepEqual(await first, { assets: [1] });
  assert.deepEqual(seen, [null, { assets: [1] }]);
  assert.equal(buffer.take('offset=60'), first, 'a finished page is given again without a new load');
  assert.equal(calls.length, 1);
});

test('a new key cancels the pending page, which fails with a cancellation', async () => {
  const { calls, load } = pages();
  const seen = [];
  const buffer = new VaultPageBuffer(load, (page) => seen.push(page));
  const old = buffer.prepare('offset=60');
  const fresh = buffer.prepare('offset=60&q=x');
  assert.ok(calls[0].signal.aborted);
  calls[0].resolve({ assets: ['late'] });
  await assert.rejects(old, { name: 'AbortError' });
  calls[1].resolve({ assets: ['new'] });
  assert.deepEqual(await fresh, { assets: ['new'] });
  assert.deepEqual(seen, [null, null, { assets: ['new'] }], 'the superseded page is never reported');
});

test('clear cancels and forgets; a failed page is loaded again next time', async () => {
  const { calls, load } = pages();
  const seen = [];
  const buffer = new VaultPageBuffer(load, (page) => seen.push(page));
  const pending = buffer.prepare('k');
  buffer.clear();
  assert.ok(calls[0].signal.aborted);
  assert.equal(buffer.key, null);
  calls[0].resolve({});
  await assert.rejects(pending, { name: 'AbortError' });

  const failing = buffer.prepare('k');
  calls[1].reject(new Error('Service unavailable'));
  await assert.rejects(failing, /Service unavailable/);
  await new Promise((resolve) => setImmediate(resolve));
  buffer.prepare('k');
  assert.equal(calls.length, 3);
});
