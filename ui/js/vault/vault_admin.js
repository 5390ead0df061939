// The answers of the stewards' and administrators' requests (vocabulary and saved-search
// administration, operations, team access, invitations, administrator setup), read once into the
// page's shapes. vault/vault.js makes the requests; this module only reads what comes back.

/** @param {unknown} v */
const text = (v) => (v === null || v === undefined ? '' : String(v));
/** @param {unknown} v */
const number = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
/** @param {unknown} v @returns {any[]} */
const list = (v) => (Array.isArray(v) ? v : []);
/** @param {unknown} v @returns {Record<string, any>} */
const object = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? /** @type {Record<string, any>} */ (v) : {});
/** @param {unknown} v */
const optionalText = (v) => (v === null || v === undefined || v === '' ? null : String(v));

/**
 * @typedef {object} VocabularyChange
 * @property {string} id
 * @property {string} at
 * @property {string} actor
 * @property {string | null} undoneAt
 * @property {string} summary
 * @property {number} affected
 */

/** @param {any} raw @returns {VocabularyChange[]} */
export function readVocabularyHistory(raw) {
  return list(object(raw).changes).map((c) => {
    const change = object(c);
    return {
      id: text(change.id), at: text(change.at), actor: text(change.actor), undoneAt: optionalText(change.undone_at),
      summary: text(change.summary), affected: number(change.affected),
    };
  });
}

/** @typedef {{id: string, name: string, filters: Record<string, any>, deletedAt: string}} DeletedSearch */

/** @param {any} raw @returns {DeletedSearch[]} */
export function readTrash(raw) {
  return list(object(raw).trash).map((s) => {
    const search = object(s);
    return { id: text(search.id), name: text(search.name), filters: object(search.filters), deletedAt: text(search.deleted_at) };
  });
}

/**
 * @typedef {object} Operations what "/api/operations" says; non-stewards get the first two only
 * @property {string} health
 * @property {boolean} offline
 * @property {number | null} readyPreviewCount
 * @property {{indexed: number, queued: number, settling: number, failed: number, changed: number, unsupported: number}} counts
 * @property {boolean} enabled
 * @property {boolean} paused
 * @property {boolean} processing
 * @property {boolean} scanning
 * @property {number} inventoryCount
 * @property {number} protectedRevisions
 * @property {string} backupDestination
 * @property {boolean} offMachineBackupConfigured
 * @property {string | null} lastScan
 * @property {string | null} lastBackup
 * @property {string | null} lastError
 * @property {{path: string, reason: string}[]} failures
 * @property {{complete: boolean, checked: number, total: number, failed: number, error: string} | null} artifactBackup
 * @property {{hashed: number, total: number, failures: number} | null} fingerprints
 * @property {string[]} configuredRoots
 * @property {{path: string, state: string}[]} roots
 * @property {{root: string, count: number, state: string}[]} sourceCounts
 * @property {string[]} limitations
 */

/** @param {any} raw @returns {Operations} */
export function readOperations(raw) {
  const o = object(raw);
  const counts = object(o.counts);
  const mirror = o.artifactBackup ? object(o.artifactBackup) : null;
  const prints = o.fingerprints ? object(o.fingerprints) : null;
  return {
    health: text(o.health),
    offline: !!o.offline,
    readyPreviewCount: o.readyPreviewCount === undefined || o.readyPreviewCount === null ? null : number(o.readyPreviewCount),
    counts: {
      indexed: number(counts.indexed), queued: number(counts.queued), settling: number(counts.settling),
      failed: number(counts.failed), changed: number(counts.changed), unsupported: number(counts.unsupported),
    },
    enabled: !!o.enabled,
    paused: !!o.paused,
    processing: !!o.processing,
    scanning: !!o.scanning,
    inventoryCount: number(o.inventoryCount),
    protectedRevisions: number(o.protectedRevisions),
    backupDestination: text(o.backupDestination),
    offMachineBackupConfigured: !!o.offMachineBackupConfigured,
    lastScan: optionalText(o.lastScan),
    lastBackup: optionalText(o.lastBackup),
    lastError: optionalText(o.lastError),
    failures: list(o.failures).map((f) => ({ path: text(object(f).path), reason: text(object(f).reason) })),
    artifactBackup: mirror && {
      complete: !!mirror.complete, checked: number(mirror.checked), total: number(mirror.total),
      failed: number(mirror.failed), error: text(mirror.error),
    },
    fingerprints: prints && { hashed: number(prints.hashed), total: number(prints.total), failures: number(prints.failures) },
    configuredRoots: list(o.configuredRoots).map(text),
    roots: list(o.roots).map((r) => ({ path: text(object(r).path), state: text(object(r).state) })),
    sourceCounts: list(o.sourceCounts).map((c) => ({
      root: text(object(c).root), count: number(object(c).count), state: text(object(c).state),
    })),
    limitations: list(o.limitations).map(text).filter(Boolean),
  };
}

/** @typedef {{thumbnails: number, details: number, checked: number, waiting: number, retrying: number, storagePaused: boolean}} Warming */

/** @param {any} raw @returns {Warming} */
export function readWarming(raw) {
  const w = object(object(raw).warming);
  return {
    thumbnails: number(w.thumbnails), details: number(w.details), checked: number(w.checked),
    waiting: number(w.waiting), retrying: number(w.retrying), storagePaused: !!w.storagePaused,
  };
}

/** @typedef {{id: string, name: string, email: string, role: string, active: boolean}} Member */

/** @param {any} raw @returns {Member[]} */
export function readMembers(raw) {
  return list(object(raw).members).map((m) => {
    const member = object(m);
    return { id: text(member.id), name: text(member.name), email: text(member.email), role: text(member.role), active: !!member.active };
  });
}

/**
 * @typedef {object} Invitation
 * @property {string} id
 * @property {string} email
 * @property {string} role
 * @property {string | null} revokedAt
 * @property {string | null} redeemedAt
 * @property {string | null} accessExpires
 * @property {string | null} expires
 */

/** @param {any} raw @returns {Invitation} */
function readInvitation(raw) {
  const i = object(raw);
  return {
    id: text(i.id), email: text(i.email), role: text(i.role), revokedAt: optionalText(i.revoked_at),
    redeemedAt: optionalText(i.redeemed_at), accessExpires: optionalText(i.access_expires), expires: optionalText(i.expires),
  };
}

/** @param {any} raw @returns {{enabled: boolean, invitations: Invitation[]}} */
export function readInvitations(raw) {
  const o = object(raw);
  return { enabled: !!o.enabled, invitations: list(o.invitations).map(readInvitation) };
}

/** A created invitation: the only answer that carries its code. @param {any} raw */
export function readCreatedInvitation(raw) {
  const o = object(raw);
  return { invitation: readInvitation(o.invitation), email: text(o.email || object(o.invitation).email), code: text(o.code), link: text(o.link) };
}

/**
 * @typedef {object} Setup the administrator setup; the client secret is never read back
 * @property {string} publicURL
 * @property {string} domain
 * @property {number} sessionIdleDays
 * @property {number} sessionMaxDays
 * @property {string[]} admins
 * @property {string} clientId
 * @property {boolean} googleSecretConfigured
 * @property {string[]} sourceRoots
 * @property {string} backupRoot
 * @property {number} archiveLimitMB
 * @property {number} archiveBudgetGB
 * @property {boolean} studioEnabled
 * @property {string} redirectURI
 */

/** @param {any} raw @returns {Setup} */
export function readSetup(raw) {
  const s = object(raw);
  /** @param {unknown} v @param {number} fallback */
  const whole = (v, fallback) => (v === undefined || v === null || v === '' ? fallback : number(v));
  return {
    publicURL: text(s.publicURL), domain: text(s.domain),
    sessionIdleDays: whole(s.sessionIdleDays, 7), sessionMaxDays: whole(s.sessionMaxDays, 30),
    admins: list(s.admins).map(text), clientId: text(s.clientId), googleSecretConfigured: !!s.googleSecretConfigured,
    sourceRoots: list(s.sourceRoots).map(text), backupRoot: text(s.backupRoot),
    archiveLimitMB: whole(s.archiveLimitMB, 512), archiveBudgetGB: whole(s.archiveBudgetGB, 20),
    studioEnabled: !!s.studioEnabled, redirectURI: text(s.redirectURI),
  };
}
