import { test } from 'node:test';
import assert from 'node:assert/strict';
import { orderForeground } from '../../../ui/js/previews/visibility.js';

test('cheap pictures first: server-cached, then files up to 32 MiB, then smaller files', () => {
  const big = 40 * 1024 * 1024;
  const order = orderForeground([
    { url: 'huge', cached: false, bytes: big },
    { url: 'small', cached: false, bytes: 1000 },
    { url: 'unknown', cached: false, bytes: 0 },
    { url: 'cached-big', cached: true, bytes: big },
    { url: 'medium', cached: false, bytes: 5_000_000 },
    { url: 'cached-small', cached: true, bytes: 10 },
  ]);
  assert.deepEqual(order, ['cached-small', 'cached-big', 'unknown', 'small', 'medium', 'huge']);
});
