import { test } from 'node:test';
import assert from 'node:assert/strict';
import { revealLabel, createFileAction, OVERLAY_NO_DESKTOP } from '../../../ui/js/shell/file_action.js';

const bridge = { invoke: async () => null };

test('the reveal action speaks the platform\'s words inside the desktop window', () => {
  const cases = [
    // [bridge, navigator, words]
    [null, { platform: 'Linux x86_64' }, 'Reveal in Finder'],
    [bridge, { platform: 'MacIntel' }, 'Reveal in Finder'],
    [bridge, { userAgentData: { platform: 'macOS' }, platform: 'MacIntel' }, 'Reveal in Finder'],
    [bridge, { platform: 'Linux x86_64' }, 'Show in Folder'],
    [bridge, { userAgentData: { platform: 'Linux' } }, 'Show in Folder'],
    [bridge, { platform: 'Win32' }, 'Show in Explorer'],
    [bridge, {}, 'Show in Folder'],
    // The bridge's own word for the platform wins over the browser's.
    [{ ...bridge, platform: 'darwin' }, { platform: 'Linux x86_64' }, 'Reveal in Finder'],
    [{ ...bridge, platform: 'linux' }, { userAgentData: { platform: 'macOS' } }, 'Show in Folder'],
  ];
  for (const [b, nav, words] of cases) assert.equal(revealLabel(b, nav), words, JSON.stringify({ b, nav }));
});

test('a file action runs one command per press, reports failures, and cools down after answering', async () => {
  /** @type {Array<[string, any]>} */
  const calls = [];
  /** @type {(() => void)[]} */
  const timers = [];
  /** @type {string[]} */
  const errors = [];
  /** @type {(v?: unknown) => void} */
  let answer = () => {};
  const press = createFileAction({
    bridge: () => ({ invoke: (command, args) => { calls.push([command, args]); return new Promise((r) => { answer = r; }); } }),
    noDesktopMessage: OVERLAY_NO_DESKTOP,
    onError: (m) => errors.push(m),
    setTimer: (fn, ms) => { assert.equal(ms, 400); timers.push(fn); },
  });
  const first = press('open', '/share/Art/a.png');
  assert.equal(await press('open', '/share/Art/a.png'), false, 'a second press while working is ignored');
  answer();
  assert.equal(await first, true);
  assert.equal(await press('reveal', '/x'), false, 'still cooling down');
  timers.shift()?.();
  const failing = createFileAction({ bridge: () => ({ invoke: () => Promise.reject('No such file (os error 2)') }),
    noDesktopMessage: OVERLAY_NO_DESKTOP, onError: (m) => errors.push(m), setTimer: (fn) => fn() });
  await failing('reveal', '/y');
  const browser = createFileAction({ bridge: () => null, noDesktopMessage: OVERLAY_NO_DESKTOP,
    onError: (m) => errors.push(m), setTimer: (fn) => fn() });
  await browser('open', '/z');
  assert.deepEqual(calls, [['open_file', { path: '/share/Art/a.png' }]]);
  assert.deepEqual(errors, ['No such file (os error 2)', OVERLAY_NO_DESKTOP]);
});
