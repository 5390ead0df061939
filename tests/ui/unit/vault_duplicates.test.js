import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readExact, readNear, readOperation, readPurgeOverview } from '../../../ui/js/vault/vault_duplicates.js';

test('duplicate review answers: what each reading makes of the server\'s fields, and of what is missing or wrong', () => {
  const cases = [
    // [what, read value, expected]
    ['a preview pair from a thumbnail alone', readExact({ groups: [{ preview: { thumbnail: '/t' } }] }).groups[0].preview,
      { preview: '/t', thumbnail: '/t' }],
    ['a preview pair from a preview alone', readExact({ groups: [{ viewingPreview: { preview: '/p' } }] }).groups[0].viewingPreview,
      { preview: '/p', thumbnail: '/p' }],
    ['no preview without either', readExact({ groups: [{ preview: {} }] }).groups[0].preview, null],
    ['blank artists left out', readExact({ groups: [{ files: [{ artists: ['Ana', '', null] }] }] }).groups[0].files[0].artists, ['Ana']],
    ['a near pair\'s signatures as the server names them', (({ signatureA, signatureB }) => ({ signatureA, signatureB }))(
      readNear({ pairs: [{ signature_a: 'aa', signature_b: 'bb' }] }).pairs[0]), { signatureA: 'aa', signatureB: 'bb' }],
    ['a known decision', readNear({ pairs: [{ decision: 'both' }] }).pairs[0].decision, 'both'],
    ['an unknown decision is none', readNear({ pairs: [{ decision: 'left' }] }).pairs[0].decision, null],
    ['files selected as a count', readOperation({ details: { selected: 3 } }).selected, 3],
    ['files selected as a list', readOperation({ details: { selected: ['f1', 'f2'] } }).selected, 2],
    ['a purge file known by its recovery id', readPurgeOverview({ files: [{ quarantineId: 'q7' }] }).files[0].id, 'q7'],
    ['a distinct variant', readPurgeOverview({ files: [{ uniqueVariant: true }] }).files[0].uniqueVariant, true],
    ['a distinct variant only when the server says true', readPurgeOverview({ files: [{ uniqueVariant: 'true' }] }).files[0].uniqueVariant, false],
    ['retention within 1 to 365 days', readPurgeOverview({ defaultRetentionDays: 365 }).defaultRetentionDays, 365],
    ['retention of 0 days is the default 30', readPurgeOverview({ defaultRetentionDays: 0 }).defaultRetentionDays, 30],
    ['retention over a year is the default 30', readPurgeOverview({ defaultRetentionDays: 366 }).defaultRetentionDays, 30],
    ['an answer that is no object reads as empty', readNear(null), { pairs: [], offset: 0, total: 0, hasMore: false, compared: 0, scanning: false }],
  ];
  for (const [what, got, expected] of cases) assert.deepEqual(got, expected, what);
});
