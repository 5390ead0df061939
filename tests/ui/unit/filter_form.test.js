import { test } from 'node:test';
import assert from 'node:assert/strict';
import { listOptions } from '../../../ui/js/search/filter_form.js';

test('each list offers its values after "Any": the formats the server has seen, else the common ones', () => {
  const cases = [
    ['format', ['PSD', 'WEBP'], ['PSD', 'WEBP']],
    ['format', [], ['PSD', 'JPEG', 'PNG', 'MP4', 'TIFF']],
    ['layered', [], ['true']],
    ['minCompletion', [], ['50', '70', '80', '90', '100']],
    ['quality', [], ['Unrated', 'Exploration', 'Production', 'Hero']],
    // The blank choice of a field is "Any" itself, not a second empty entry.
    ['creationOrigin', [], ['AI', '100% human', 'Human + AI']],
    ['milestoneRelation', [], ['Before', 'After', 'At']],
    ['notAList', [], []],
  ];
  for (const [key, formats, values] of cases) assert.deepEqual(listOptions(key, formats).map(([value]) => value), values, key);
  assert.deepEqual(listOptions('layered', []), [['true', 'Layered source available']]);
  assert.deepEqual(listOptions('minCompletion', []).at(-1), ['100', '100%']);
});
