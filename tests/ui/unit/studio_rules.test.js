import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  healthLine, standbyLines, counters, processingState, sourceFolders, invitationState, splitList, wholeProblem,
  inventoryLines, mirrorLine, checksumLine, downloadsPage, serviceLine, STORAGE_PAUSED_TEXT, PREPARING_TEXT,
} from '../../../ui/js/studio/studio_rules.js';
import { readOperations } from '../../../ui/js/vault/vault_admin.js';

const OPS = readOperations({
  health: 'Studio service connected · 40 file records', offline: false, counts: { indexed: 40, queued: 3, settling: 2, failed: 1, changed: 4, unsupported: 5 },
  enabled: true, inventoryCount: 90, protectedRevisions: 7, configuredRoots: ['/share/Art', '/share/Scans'],
  roots: [{ path: '/SHARE/art', state: 'online' }], sourceCounts: [{ root: '/share/ART', count: 80, state: 'online' }, { root: '/share/art', count: 2, state: 'missing' }],
  artifactBackup: { complete: false, checked: 10, total: 40, failed: 1, error: 'Disk full' }, fingerprints: { hashed: 12, total: 90, failures: 2 },
});

test('the one-line health and the standby cache texts', () => {
  assert.equal(healthLine({ health: '', offline: false }), 'Service connected');
  assert.equal(healthLine({ health: 'Up', offline: true }), 'Up · A source folder is offline; cached previews remain available.');
  const warming = { thumbnails: 4, details: 2, checked: 9, waiting: 3, retrying: 1, storagePaused: false };
  assert.deepEqual(standbyLines(warming), ['4 browsing previews · 2 inspection previews prepared',
    '9 supported files checked · 3 waiting · 1 retrying', PREPARING_TEXT]);
  assert.equal(standbyLines({ ...warming, storagePaused: true })[2], STORAGE_PAUSED_TEXT);
});

test('counters, processing state and the inventory lines', () => {
  assert.deepEqual(counters(OPS), [['Previews ready', 40], ['Waiting / queued', 5], ['Needs attention', 1], ['Source revisions to review', 4]]);
  assert.equal(counters(readOperations({ readyPreviewCount: 0, counts: { indexed: 9 } }))[0][1], 0, 'a ready count of 0 is a count');
  const cases = [
    [{ enabled: false, paused: true }, 'No continuous source folder configured'],
    [{ enabled: true, paused: true, processing: true }, 'Processing paused'],
    [{ enabled: true, processing: true, scanning: true }, 'Generating a preview'],
    [{ enabled: true, scanning: true }, 'Checking source folders'],
    [{ enabled: true }, 'Watching configured folders'],
  ];
  for (const [raw, want] of cases) assert.equal(processingState(readOperations(raw)), want);
  assert.equal(inventoryLines(OPS)[0], '90 files inventoried · 5 without a supported preview · 7 protected revision copies');
  assert.match(inventoryLines(OPS)[1], /^Backup destination: Local only · /);
  assert.match(inventoryLines(OPS)[2], /Last folder scan: Not yet · Last catalog snapshot: Not yet/);
  assert.equal(mirrorLine(OPS), 'Managed-asset mirror: in progress / needs attention · 10 of 40 checked · 1 failed · Disk full');
  assert.equal(checksumLine(OPS), 'Exact-duplicate checksums: 12 / 90 file versions · 2 need attention');
});

test('the steward\'s lines follow what the operations answer holds, and leave out what it does not', () => {
  const scanned = '2025-03-05T14:07:00Z';
  const cases = [
    ['an empty answer', {}, {
      inventory: ['0 files inventoried · 0 without a supported preview · 0 protected revision copies',
        'Backup destination: Local only · Off-machine snapshots not configured'],
      mirror: '', checksums: '',
    }],
    ['a destination with off-machine snapshots, and a last error', {
      backupDestination: '/mnt/backup', offMachineBackupConfigured: true, lastError: 'Disk full', lastScan: scanned,
    }, {
      inventory: ['0 files inventoried · 0 without a supported preview · 0 protected revision copies',
        'Backup destination: /mnt/backup · Off-machine snapshots configured'],
      error: 'Last error: Disk full',
      mirror: '', checksums: '',
    }],
    ['a mirror pass complete without an error, checksums all done', {
      artifactBackup: { complete: true, checked: 40, total: 40, failed: 0 }, fingerprints: { hashed: 90, total: 90, failures: 0 },
    }, {
      inventory: ['0 files inventoried · 0 without a supported preview · 0 protected revision copies',
        'Backup destination: Local only · Off-machine snapshots not configured'],
      mirror: 'Managed-asset mirror: last pass complete · 40 of 40 checked · 0 failed',
      checksums: 'Exact-duplicate checksums: 90 / 90 file versions · 0 need attention',
    }],
  ];
  for (const [why, raw, want] of cases) {
    const ops = readOperations(raw);
    const lines = inventoryLines(ops);
    assert.deepEqual(lines.slice(0, 2), want.inventory, why);
    assert.match(lines[2], /^Last folder scan: .+ · Last catalog snapshot: Not yet$/, why);
    assert.equal(lines[2].startsWith('Last folder scan: Not yet'), !raw.lastScan, `${why}: the scan's time when there is one`);
    assert.deepEqual(lines.slice(3), want.error ? [want.error] : [], why);
    assert.equal(mirrorLine(ops), want.mirror, why);
    assert.equal(checksumLine(ops), want.checksums, why);
  }
});

test('the service line names the sign-in; the team download page sits at the studio\'s public address', () => {
  assert.equal(serviceLine(true), 'Shared service · Google Workspace sign-in');
  assert.equal(serviceLine(false), 'Local service · studio access awaits Google Workspace and HTTPS configuration');
  const cases = [
    ['https://art.example.org', 'https://art.example.org/downloads'],
    ['https://art.example.org/', 'https://art.example.org/downloads'],
    ['https://art.example.org/vault//', 'https://art.example.org/vault/downloads'],
    ['', ''],
  ];
  for (const [address, page] of cases) assert.equal(downloadsPage(address), page, address);
});

test('source folders match their state and counts without regard to case', () => {
  assert.deepEqual(sourceFolders(OPS), [
    { root: '/share/Art', state: 'online', counts: '80 online · 2 missing' },
    { root: '/share/Scans', state: 'unknown', counts: 'Waiting for first scan' },
  ]);
});

test('invitation states, lists and number limits', () => {
  const base = { id: 'i', email: 'g@x.org', role: 'viewer', revokedAt: null, redeemedAt: null, accessExpires: null, expires: null };
  assert.equal(invitationState({ ...base, revokedAt: '2026-01-01T00:00:00Z', redeemedAt: '2025-12-01T00:00:00Z' }), 'Revoked');
  assert.match(invitationState({ ...base, redeemedAt: '2025-12-01T00:00:00Z', accessExpires: '2026-01-01T00:00:00Z' }), /^Redeemed · access until /);
  assert.equal(invitationState(base), 'Code expires Not yet');
  assert.deepEqual(splitList(' a@x.org, ,b@x.org ,', ','), ['a@x.org', 'b@x.org']);
  assert.deepEqual(splitList('/share/Art\r\n\n  /share/B  \n', /\r?\n/), ['/share/Art', '/share/B']);
  const cases = [['30', 1, 180, ''], ['0', 1, 180, 'Days must be a whole number from 1 to 180.'], ['181', 1, 180, 'x'],
    ['2.5', 1, 180, 'x'], ['', 0, undefined, 'Days must be a whole number of at least 0.'], ['7', 0, undefined, '']];
  for (const [value, low, high, want] of cases) {
    const got = wholeProblem('Days', value, low, high);
    if (want === 'x') assert.notEqual(got, '', value);
    else assert.equal(got, want, value);
  }
});
