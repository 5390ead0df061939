import { test } from 'node:test';
import assert from 'node:assert/strict';
import { revealLabel } from '../../../ui/js/shell/file_action.js';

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
