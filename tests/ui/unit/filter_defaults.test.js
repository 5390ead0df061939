import { test } from 'node:test';
import assert from 'node:assert/strict';
import { scopes, START_FILTERS, RESTORED_SCOPES } from '../../../ui/js/model/filter_defaults.js';

test('the scopes of filters are their library and preview keys, each the start\'s when unset', () => {
  const cases = [
    [{}, { visual: 'true', preview: 'all' }],
    [{ visual: 'false', preview: 'ready', q: 'owl', species: ['A'] }, { visual: 'false', preview: 'ready' }],
    [{ visual: '', preview: 'ready' }, { visual: 'true', preview: 'ready' }],
  ];
  for (const [filters, kept] of cases) assert.deepEqual(scopes(filters), kept, JSON.stringify(filters));
  assert.deepEqual(scopes(START_FILTERS), START_FILTERS, 'the start is all scope');
  assert.deepEqual(scopes(RESTORED_SCOPES), RESTORED_SCOPES, 'what back and forward assume is all scope');
});
