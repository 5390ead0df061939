import { test } from 'node:test';
import assert from 'node:assert/strict';
import { footerText, mainFile } from '../../../ui/js/search/card.js';
import { readAsset } from '../../../ui/js/vault/vault.js';

test('a card footer drops "Unspecified" and keeps the rest', () => {
  for (const [text, shown] of [['Approved · Unspecified', 'Approved'], ['Unspecified · 40%', '40%'],
    ['Unspecified · Unspecified', ''], ['In review · 80%', 'In review · 80%']]) {
    assert.equal(footerText(text), shown, text);
  }
});

test('a card names the newest revision main file, never a flattened preview', () => {
  const asset = readAsset({
    revisions: [{ id: 'r2' }, { id: 'r1' }],
    files: [
      { id: 'f1', revision_id: 'r1', format: 'psd' },
      { id: 'f2', revision_id: 'r2', format: 'png', role: 'Flattened preview' },
      { id: 'f3', revision_id: 'r2', format: 'psb' },
    ],
  });
  assert.equal(mainFile(asset).id, 'f3');
  assert.equal(mainFile(readAsset({ files: [] })), null);
});
