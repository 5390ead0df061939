// What the studio status says, apart from the page: the one-line health, the steward's lines built
// from the operations and preview answers, an invitation's state, and the administrator setup's
// values as they are posted.

import { localTime } from '../model/format.js';

/** @typedef {import('../vault/vault_admin.js').Operations} Operations */
/** @typedef {import('../vault/vault_admin.js').Warming} Warming */
/** @typedef {import('../vault/vault_admin.js').Invitation} Invitation */

export const STORAGE_PAUSED_TEXT = 'Background preview preparation is paused because local cache storage is unavailable or has less than 5 GB free. Existing previews remain available.';
export const PREPARING_TEXT = 'Preparation continues quietly when viewing is idle and resumes after restarts. Visible images take priority.';
export const NO_ROOTS_TEXT = 'Continuous ingestion starts after a source folder is configured.';
export const INVITATION_ONCE_TEXT = 'Copy this invitation now. The code is shown only once; no email has been sent.';
export const NO_REDIRECT_TEXT = 'Set the HTTPS address above, followed by /auth/callback';

/** The roles a guest may be invited as, in the form's order, with their texts. */
export const INVITATION_ROLES = Object.freeze(/** @type {[string, string][]} */ ([
  ['contributor', 'Contributor · browse, download and edit tags'],
  ['viewer', 'Viewer · browse and download'],
  ['reviewer', 'Reviewer · tags and approvals'],
  ['librarian', 'Librarian · vocabulary and processing'],
]));

/** The single line everyone but stewards sees. @param {{health: string, offline: boolean}} ops */
export function healthLine(ops) {
  return (ops.health || 'Service connected') + (ops.offline ? ' · A source folder is offline; cached previews remain available.' : '');
}

/** The preview standby cache's three lines. @param {Warming} w */
export function standbyLines(w) {
  return [
    `${w.thumbnails} browsing previews · ${w.details} inspection previews prepared`,
    `${w.checked} supported files checked · ${w.waiting} waiting · ${w.retrying} retrying`,
    w.storagePaused ? STORAGE_PAUSED_TEXT : PREPARING_TEXT,
  ];
}

/**
 * The team download page at the studio's public address, or '' without one. The page is the
 * vault server's: this page's own loopback origin does not forward it.
 * @param {string} publicURL the administrator setup's studio HTTPS address
 */
export function downloadsPage(publicURL) {
  return publicURL ? `${publicURL.replace(/\/+$/, '')}/downloads` : '';
}

/** @param {boolean} studioUser whether the user signed in through the studio service */
export function serviceLine(studioUser) {
  return studioUser ? 'Shared service · Google Workspace sign-in'
    : 'Local service · studio access awaits Google Workspace and HTTPS configuration';
}

/** The four counters, label and value. @param {Operations} ops @returns {[string, number][]} */
export function counters(ops) {
  return [
    ['Previews ready', ops.readyPreviewCount ?? ops.counts.indexed ?? 0],
    ['Waiting / queued', ops.counts.queued + ops.counts.settling],
    ['Needs attention', ops.counts.failed],
    ['Source revisions to review', ops.counts.changed],
  ];
}

/** @param {Operations} ops */
export function processingState(ops) {
  if (!ops.enabled) return 'No continuous source folder configured';
  if (ops.paused) return 'Processing paused';
  if (ops.processing) return 'Generating a preview';
  if (ops.scanning) return 'Checking source folders';
  return 'Watching configured folders';
}

/** The inventory, backup, scan, mirror and checksum lines. @param {Operations} ops */
export function inventoryLines(ops) {
  const lines = [
    [`${ops.inventoryCount} files inventoried`, `${ops.counts.unsupported} without a supported preview`,
      `${ops.protectedRevisions} protected revision copies`].join(' · '),
    `Backup destination: ${ops.backupDestination || 'Local only'} · ${ops.offMachineBackupConfigured
      ? 'Off-machine snapshots configured' : 'Off-machine snapshots not configured'}`,
    `Last folder scan: ${localTime(ops.lastScan)} · Last catalog snapshot: ${localTime(ops.lastBackup)}`,
  ];
  if (ops.lastError) lines.push(`Last error: ${ops.lastError}`);
  return lines;
}

/** @param {Operations} ops */
export function mirrorLine(ops) {
  const m = ops.artifactBackup;
  if (!m) return '';
  return [`Managed-asset mirror: ${m.complete ? 'last pass complete' : 'in progress / needs attention'}`,
    `${m.checked} of ${m.total} checked`, `${m.failed} failed`, ...(m.error ? [m.error] : [])].join(' · ');
}

/** @param {Operations} ops */
export function checksumLine(ops) {
  const f = ops.fingerprints;
  return f ? `Exact-duplicate checksums: ${f.hashed} / ${f.total} file versions · ${f.failures} need attention` : '';
}

/**
 * Each configured source folder with its state and its counts by state.
 * @param {Operations} ops
 * @returns {{root: string, state: string, counts: string}[]}
 */
export function sourceFolders(ops) {
  const same = (/** @type {string} */ a, /** @type {string} */ b) => a.toLowerCase() === b.toLowerCase();
  return ops.configuredRoots.map((root) => {
    const state = ops.roots.find((r) => same(r.path, root))?.state || 'unknown';
    const counts = ops.sourceCounts.filter((c) => same(c.root, root));
    return { root, state, counts: counts.length ? counts.map((c) => `${c.count} ${c.state}`).join(' · ') : 'Waiting for first scan' };
  });
}

/** An invitation's state. @param {Invitation} invitation */
export function invitationState(invitation) {
  if (invitation.revokedAt) return 'Revoked';
  if (invitation.redeemedAt) return `Redeemed · access until ${localTime(invitation.accessExpires)}`;
  return `Code expires ${localTime(invitation.expires)}`;
}

/** Trimmed, non-empty entries of a text split at `separator`. @param {string} text @param {RegExp | string} separator */
export function splitList(text, separator) {
  return text.split(separator).map((s) => s.trim()).filter(Boolean);
}

/**
 * A whole number field's problem, or ''.
 * @param {string} label
 * @param {string} value
 * @param {number} low
 * @param {number} [high]
 */
export function wholeProblem(label, value, low, high) {
  const n = Number(value);
  const within = value.trim() !== '' && Number.isInteger(n) && n >= low && (high === undefined || n <= high);
  if (within) return '';
  return high === undefined ? `${label} must be a whole number of at least ${low}.` : `${label} must be a whole number from ${low} to ${high}.`;
}
