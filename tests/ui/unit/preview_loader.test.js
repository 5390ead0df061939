import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  VaultPreviewLoader, FOREGROUND_FETCHES, SPECULATIVE_URLS, CACHED_ENTRIES, PRIORITY_HEADER, PREFETCH,
} from '../../../ui/js/previews/preview_loader.js';

const settle = () => new Promise((resolve) => setImmediate(resolve));
const urls = (prefix, n) => Array.from({ length: n }, (_, i) => `/api/quick-preview/${prefix}${i}/thumbnail`);

/** A loader over a fetch the test answers by hand, recording everything the loader reports. */
function harness({ shown = new Set() } = {}) {
  const calls = [];
  const fetch = (url, init) => new Promise((resolve, reject) => {
    const call = {
      url, init, aborted: false,
      ok: () => resolve(new Response('picture bytes', { status: 200 })),
      status: (code, body) => resolve(new Response(body === undefined ? 'busy' : JSON.stringify(body), { status: code })),
      drop: () => reject(new TypeError('Failed to fetch')),
    };
    init.signal.addEventListener('abort', () => {
      call.aborted = true;
      reject(new DOMException('The operation was aborted.', 'AbortError'));
    });
    calls.push(call);
  });
  let handles = 0;
  let clock = 0;
  const log = { ready: [], errors: [], released: [], promoted: [], evicted: [] };
  const mounted = new Map();
  const loader = new VaultPreviewLoader({
    fetch,
    promote: (url) => log.promoted.push(url),
    onReady: (url, picture, priority) => log.ready.push({ url, picture, priority }),
    onError: (url, error) => log.errors.push({ url, error }),
    onEvict: (url, picture) => {
      log.evicted.push(url);
      if (!shown.has(url)) return false;
      mounted.set(url, picture);
      return true;
    },
    recover: (url) => {
      const picture = mounted.get(url);
      mounted.delete(url);
      return picture;
    },
    createHandle: () => `blob:${++handles}`,
    releaseHandle: (handle) => log.released.push(handle),
    decode: async () => {},
    now: () => ++clock,
  });
  const running = () => calls.filter((c) => !c.done && !c.aborted);
  const finish = async (call, how = 'ok', ...args) => {
    call.done = true;
    call[how](...args);
    await settle();
  };
  return { loader, calls, log, running, finish };
}

test('never more than four foreground fetches, and the next starts when one ends', async () => {
  const { loader, calls, running, finish } = harness();
  const visible = urls('v', 10);
  loader.setTargets(visible, [], true);
  assert.equal(calls.length, FOREGROUND_FETCHES);
  assert.deepEqual(calls.map((c) => c.url), visible.slice(0, 4), 'in target order');
  for (let done = 0; done < 10; done++) {
    assert.ok(running().length <= FOREGROUND_FETCHES);
    await finish(running()[0]);
  }
  assert.equal(calls.length, 10);
  assert.equal(loader.stats().ready, 10);
});

test('scrolling away cancels fetches of pictures no longer wanted and starts the new ones', async () => {
  const { loader, calls, running } = harness();
  loader.setTargets(urls('a', 4), [], true);
  loader.setTargets(urls('b', 4), [], true);
  assert.ok(calls.slice(0, 4).every((c) => c.aborted));
  assert.equal(calls.length, 4, 'the new fetches wait until the cancelled ones have ended');
  await settle();
  assert.deepEqual(running().map((c) => c.url), urls('b', 4));
  assert.equal(loader.stats().entries, 4, 'cancelled entries nobody wants are dropped');
});

test('speculation starts only when every visible picture is done, one at a time, marked as prefetch', async () => {
  const { loader, calls, running, finish } = harness();
  const [s0, s1, s2] = urls('s', 3);
  loader.setTargets(urls('v', 2), [s0, s1, s2], true);
  assert.equal(calls.length, 2);
  assert.ok(calls.every((c) => !c.init.headers[PRIORITY_HEADER]));
  assert.equal(calls[0].init.priority, 'high');
  await finish(calls[0]);
  assert.equal(calls.length, 2, 'nothing speculative while a visible picture is still loading');
  await finish(calls[1]);
  assert.equal(calls.length, 3);
  assert.equal(calls[2].url, s0);
  assert.equal(calls[2].init.headers[PRIORITY_HEADER], PREFETCH);
  assert.equal(calls[2].init.priority, 'low');
  await finish(calls[2]);
  assert.deepEqual(running().map((c) => c.url), [s1]);
});

test('a visible picture waiting cancels running speculation; disabled speculation fetches nothing', async () => {
  const { loader, calls, running } = harness();
  const [speculative] = urls('s', 1);
  loader.setTargets([], [speculative], true);
  assert.equal(calls.length, 1);
  loader.setTargets(urls('v', 1), [speculative], true);
  assert.ok(calls[0].aborted, 'the speculative fetch gave way');
  await settle();
  assert.deepEqual(running().map((c) => c.url), urls('v', 1));

  const quiet = harness();
  quiet.loader.setTargets([], urls('s', 5), false);
  assert.equal(quiet.calls.length, 0);
});

test('at most 18 speculative URLs are wanted per update', async () => {
  const { loader, calls, finish } = harness();
  loader.setTargets([], urls('s', 30), true);
  for (let i = 0; i < 25 && calls.length > i; i++) await finish(calls[i]);
  assert.equal(calls.length, SPECULATIVE_URLS);
});

test('a speculative fetch that becomes visible is promoted, not restarted', async () => {
  const { loader, calls, log, finish } = harness();
  const [url] = urls('p', 1);
  loader.setTargets([], [url], true);
  loader.setTargets([url], [], true);
  assert.deepEqual(log.promoted, [url]);
  assert.equal(calls.length, 1);
  assert.equal(calls[0].aborted, false);
  assert.equal(loader.stats().foreground, 1);
  loader.setTargets([url, ...urls('q', 3)], [], true);
  assert.deepEqual(log.promoted, [url], 'promoted once');
  assert.equal(calls.length, 4, 'the promoted fetch counts as one of the four');
  await finish(calls[0]);
  assert.deepEqual(log.ready.map((r) => [r.url, r.priority]), [[url, 0]]);
});

test('a failure reports the server message or the status, and is fetched again only when wanted again', async () => {
  const { loader, calls, log, finish } = harness();
  const [a, b] = urls('f', 2);
  loader.setTargets([a, b], [], true);
  await finish(calls[0], 'status', 503, { error: 'Preview renderer is busy.' });
  await finish(calls[1], 'status', 404);
  assert.equal(log.errors[0].error.message, 'Preview renderer is busy.');
  assert.equal(log.errors[0].error.status, 503);
  assert.equal(log.errors[1].error.message, 'Preview response 404');
  loader.setTargets([a, b], [], true);
  assert.equal(calls.length, 2, 'still visible: no loop of refetches');
  loader.setTargets([], [], true);
  loader.setTargets([a], [], true);
  assert.equal(calls.length, 3, 'visible again: queued again');
  loader.retry(b);
  assert.equal(calls.length, 4);
  assert.equal(calls[3].url, b);
});

test('eviction drops the least recently used pictures but keeps those still shown', async () => {
  const shownUrls = urls('x', 2);
  const { loader, calls, log, finish } = harness({ shown: new Set(shownUrls) });
  const all = urls('x', CACHED_ENTRIES + 4);
  for (let i = 0; i < all.length; i += 4) {
    loader.setTargets(all.slice(i, i + 4), [], true);
    for (const call of calls.slice(i, i + 4)) await finish(call);
  }
  loader.setTargets([], [], true);
  assert.equal(loader.stats().entries, CACHED_ENTRIES);
  assert.deepEqual(log.evicted, all.slice(0, 4), 'oldest first');
  assert.deepEqual(log.released, ['blob:3', 'blob:4'], 'shown pictures are not released');

  const before = calls.length;
  log.ready.length = 0;
  loader.setTargets([shownUrls[0]], [], true);
  assert.equal(calls.length, before, 'a picture still shown comes back without a request');
  assert.deepEqual(log.ready, [{ url: shownUrls[0], picture: 'blob:1', priority: 0 }]);
});

test('close cancels fetches and releases every cached picture', async () => {
  const { loader, calls, log, finish } = harness();
  loader.setTargets(urls('c', 3), [], true);
  await finish(calls[0]);
  loader.close();
  assert.ok(calls[1].aborted && calls[2].aborted);
  await settle();
  assert.deepEqual(log.released, ['blob:1']);
  assert.equal(loader.stats().entries, 0);
  loader.setTargets(urls('d', 2), [], true);
  assert.equal(calls.length, 3, 'a closed loader fetches nothing');
});
