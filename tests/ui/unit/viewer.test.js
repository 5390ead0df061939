import { test } from 'node:test';
import assert from 'node:assert/strict';
import { endOfLoaded, END_OF_LOADED } from '../../../ui/js/inspector/viewer.js';

test('stepping past the loaded artwork: the last result when nothing more exists, else more can be loaded', () => {
  const cases = [
    [1, 12, false, 'Last of 12 results'],
    [1, 1, false, 'Last of 1 result'],
    [1, 60, true, END_OF_LOADED],
    [-1, 12, false, END_OF_LOADED],
  ];
  for (const [step, loaded, more, words] of cases) assert.equal(endOfLoaded(step, loaded, more), words, `${step} of ${loaded}, more: ${more}`);
  assert.equal(END_OF_LOADED, 'No further loaded artwork. Load more results to continue.');
});
