import { test } from 'node:test';
import assert from 'node:assert/strict';
import { filtersFromAddress, addressFor } from '../../../ui/js/shell/address.js';

test('the address holds filters and the inspected asset, never paging', () => {
  const cases = [
    ['?visual=true&preview=all&species=A&species=B&asset=x%2F1&offset=60&limit=60',
      { visual: 'true', preview: 'all', species: ['A', 'B'], tagMatch: 'all' }, 'x/1'],
    ['', { visual: 'false', preview: 'all' }, null],
    ['?q=forest&visual=true', { visual: 'true', preview: 'all', q: 'forest' }, null],
  ];
  for (const [search, filters, asset] of cases) {
    const read = filtersFromAddress(search, { visual: 'false', preview: 'all' });
    assert.deepEqual(read, { filters, asset }, search);
  }
  assert.equal(addressFor({ q: 'a, b', visual: 'true' }, 'id 7'), '/?q=a%2C+b&visual=true&asset=id+7');
  assert.equal(addressFor({}, null), '/');
});
