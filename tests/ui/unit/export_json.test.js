import { test } from 'node:test';
import assert from 'node:assert/strict';
import { exportFileName, exportMessage } from '../../../ui/js/search/export_json.js';

test('export file name and message', () => {
  assert.equal(exportFileName(new Date('2025-03-04T05:06:07.890Z')), 'zavo-vault-export-2025-03-04T05-06-07.json');
  assert.equal(exportMessage({ returned: 20000, matched: 25000, truncated: true }), 'Exported 20000 of 25000 (capped at 20k).');
  assert.equal(exportMessage({ returned: 12, matched: 12, truncated: false }), 'Exported 12 assets.');
});
