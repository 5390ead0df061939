import { test } from 'node:test';
import assert from 'node:assert/strict';
import { statusText } from '../../../ui/js/shell/status.js';

test('status line texts', () => {
  const cases = [
    [{ offline: true, health: 'ok' }, 'Source folder offline · cached previews available'],
    [{ health: 'Indexing 40 files' }, 'Indexing 40 files'],
    [{}, 'Studio service connected'],
    [null, 'Studio service unavailable · retry when connected'],
  ];
  for (const [answer, text] of cases) assert.equal(statusText(answer), text);
});
