// The answers of duplicate review's requests in the page's shapes (read once, in vault/vault.js):
// exact groups, near pairs, recoverable operations, reconnection candidates and purge jobs.

/** @param {unknown} v */
const text = (v) => (v === null || v === undefined ? '' : String(v));
/** @param {unknown} v */
const number = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
/** @param {unknown} v @returns {any[]} */
const list = (v) => (Array.isArray(v) ? v : []);
/** @param {unknown} v @returns {Record<string, any>} */
const object = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? /** @type {Record<string, any>} */ (v) : {});
/** @param {unknown} v @returns {string[]} */
const texts = (v) => list(v).map(text).filter(Boolean);

/** @typedef {{preview: string, thumbnail: string}} PreviewPair */

/**
 * @typedef {object} DuplicateFile
 * @property {string} fileId
 * @property {string} path
 * @property {string} assetId the record that names this file ('' for a file no record names)
 * @property {string} title
 * @property {string[]} artists
 * @property {string[]} favoritedBy
 */

/**
 * @typedef {object} ExactGroup
 * @property {string} hash SHA-256 of the copies' bytes
 * @property {number} copies how many copies exist (more than `files` may list)
 * @property {number} bytes size of each copy
 * @property {DuplicateFile[]} files
 * @property {PreviewPair | null} preview the group's verified preview
 * @property {PreviewPair | null} viewingPreview a verified preview made from a viewing copy
 * @property {string} text the content of a text file
 */

/**
 * @typedef {object} ExactAnswer
 * @property {ExactGroup[]} groups
 * @property {number} offset
 * @property {number} total
 * @property {boolean} hasMore
 * @property {boolean} scanning whether checksums are still being computed
 * @property {number} hashed files checksummed so far
 */

/** @param {any} raw @returns {PreviewPair | null} */
function readPreview(raw) {
  const p = object(raw);
  return p.thumbnail || p.preview ? { preview: text(p.preview || p.thumbnail), thumbnail: text(p.thumbnail || p.preview) } : null;
}

/** @param {any} raw @returns {ExactAnswer} */
export function readExact(raw) {
  const a = object(raw);
  return {
    groups: list(a.groups).map((g) => {
      const group = object(g);
      return {
        hash: text(group.hash), copies: number(group.copies), bytes: number(group.bytes),
        files: list(group.files).map((f) => {
          const file = object(f);
          return {
            fileId: text(file.fileId), path: text(file.path), assetId: text(file.assetId), title: text(file.title),
            artists: texts(file.artists), favoritedBy: texts(file.favoritedBy),
          };
        }),
        preview: readPreview(group.preview), viewingPreview: readPreview(group.viewingPreview), text: text(group.text),
      };
    }),
    offset: number(a.offset), total: number(a.total), hasMore: !!a.hasMore, scanning: !!a.scanning, hashed: number(a.hashed),
  };
}

/**
 * @typedef {object} NearSide
 * @property {string} id the asset
 * @property {string} title
 * @property {string[]} artists
 * @property {PreviewPair | null} media
 * @property {{format: string, bytes: number, revision: string, layered: boolean}} facts
 */

/**
 * @typedef {'a' | 'b' | 'both' | 'different'} NearDecision
 * @typedef {object} NearPair
 * @property {string} a
 * @property {string} b
 * @property {string} signatureA the perceptual hash the pair was compared with
 * @property {string} signatureB
 * @property {NearSide} left
 * @property {NearSide} right
 * @property {number} distance differing bits of 64
 * @property {NearDecision | null} decision
 */

/** @typedef {{pairs: NearPair[], offset: number, total: number, hasMore: boolean, compared: number, scanning: boolean}} NearAnswer */

/** @param {any} raw @returns {NearSide} */
function readSide(raw) {
  const s = object(raw);
  const facts = object(s.facts);
  return {
    id: text(s.id), title: text(s.title), artists: texts(s.artists), media: readPreview(s.media),
    facts: { format: text(facts.format), bytes: number(facts.bytes), revision: text(facts.revision), layered: !!facts.layered },
  };
}

const DECISIONS = ['a', 'b', 'both', 'different'];

/** @param {any} raw @returns {NearAnswer} */
export function readNear(raw) {
  const a = object(raw);
  return {
    pairs: list(a.pairs).map((p) => {
      const pair = object(p);
      return {
        a: text(pair.a), b: text(pair.b), signatureA: text(pair.signature_a), signatureB: text(pair.signature_b),
        left: readSide(pair.left), right: readSide(pair.right), distance: number(pair.distance),
        decision: DECISIONS.includes(pair.decision) ? /** @type {NearDecision} */ (pair.decision) : null,
      };
    }),
    offset: number(a.offset), total: number(a.total), hasMore: !!a.hasMore, compared: number(a.compared), scanning: !!a.scanning,
  };
}

/**
 * @typedef {object} RecoveryCopy
 * @property {string} fileId
 * @property {string} path the original path
 * @property {string} recoveryPath
 * @property {string} state "in recovery", "restored", "not restored", "purged" …
 * @property {string} note
 */

/**
 * @typedef {object} Operation
 * @property {string} id
 * @property {string} kind "remove", "retire" or "restore"
 * @property {string} state "queued", "applying", "completed", "failed"
 * @property {number} selected how many files it was asked to handle
 * @property {string} actor
 * @property {string} created
 * @property {string} error
 * @property {RecoveryCopy[]} copies
 */

/** @param {any} raw @returns {RecoveryCopy} */
function readCopy(raw) {
  const c = object(raw);
  return { fileId: text(c.fileId), path: text(c.path), recoveryPath: text(c.recoveryPath), state: text(c.state), note: text(c.note) };
}

/** @param {any} raw @returns {Operation} */
export function readOperation(raw) {
  const o = object(raw);
  const details = object(o.details);
  return {
    // `details.selected` is the count of files, or the list of them.
    id: text(o.id), kind: text(o.kind), state: text(o.state),
    selected: Array.isArray(details.selected) ? details.selected.length : number(details.selected),
    actor: text(o.actor), created: text(o.created), error: text(o.error), copies: list(o.copies).map(readCopy),
  };
}

/** @param {any} raw @returns {RecoveryCopy[]} */
export function readRecoveryCopies(raw) {
  return list(object(raw).copies).map(readCopy);
}

/**
 * @typedef {object} PlanFile
 * @property {string} fileId
 * @property {string} assetId
 * @property {string} title
 * @property {string} path
 * @property {string} format
 * @property {number} bytes
 * @property {string} layerNote
 * @property {string} sha256
 * @property {string} action
 */

/** @typedef {{id: string, selected: PlanFile, keeper: PlanFile}} RetirePlan */

/** @param {any} raw @returns {PlanFile} */
function readPlanFile(raw) {
  const f = object(raw);
  return {
    fileId: text(f.fileId), assetId: text(f.assetId), title: text(f.title), path: text(f.path), format: text(f.format),
    bytes: number(f.bytes), layerNote: text(f.layerNote), sha256: text(f.sha256), action: text(f.action),
  };
}

/** @param {any} raw @returns {RetirePlan} */
export function readRetirePlan(raw) {
  const p = object(raw);
  return { id: text(p.id), selected: readPlanFile(p.selected), keeper: readPlanFile(p.keeper) };
}

/**
 * @typedef {object} RelinkRecord
 * @property {string} fileId
 * @property {string} assetId ('' for a file no record names)
 * @property {string} path
 * @property {number} version
 * @property {string} title
 * @property {string} state "present" or "missing"
 */

/** @typedef {{hash: string, bytes: number, copies: RelinkRecord[], candidates: RelinkRecord[]}} RelinkItem */

/** @param {any} raw @returns {RelinkRecord} */
function readRelinkRecord(raw) {
  const r = object(raw);
  return {
    fileId: text(r.fileId), assetId: text(r.assetId), path: text(r.path), version: number(r.version), title: text(r.title),
    state: text(r.state),
  };
}

/** @param {any} raw @returns {RelinkItem[]} */
export function readRelinkItems(raw) {
  return list(object(raw).items).map((i) => {
    const item = object(i);
    return {
      hash: text(item.hash), bytes: number(item.bytes), copies: list(item.copies).map(readRelinkRecord),
      candidates: list(item.candidates).map(readRelinkRecord),
    };
  });
}

/**
 * @typedef {object} PurgeFile
 * @property {string} id the recovery file's id (its quarantine id)
 * @property {string} path the original path
 * @property {string} recoveryPath
 * @property {string} hash
 * @property {number} bytes
 * @property {string} media
 * @property {boolean} uniqueVariant a retired distinct variant: its protected master must be verified
 * @property {string} protectedPath
 * @property {number} days whole days in recovery
 * @property {string} result for a job's files: "purged", "missing", "kept" or ''
 * @property {string} note
 */

/**
 * @typedef {object} PurgeJob
 * @property {string} id
 * @property {string} state "draft", "queued", "applying", "completed", "failed"
 * @property {string} created
 * @property {string} actor
 * @property {PurgeFile[]} files
 * @property {{path: string, hash: string}[]} keepers
 * @property {number} days
 * @property {number} deleted
 * @property {number} uncertainMissing
 * @property {string} error
 * @property {any} raw the job as the server sent it, for the receipt download
 */

/** @param {any} raw @returns {PurgeFile} */
function readPurgeFile(raw) {
  const f = object(raw);
  return {
    id: text(f.id || f.quarantineId), path: text(f.path), recoveryPath: text(f.recoveryPath), hash: text(f.hash),
    bytes: number(f.bytes), media: text(f.media), uniqueVariant: f.uniqueVariant === true, protectedPath: text(f.protectedPath),
    days: number(f.days), result: text(f.result), note: text(f.note),
  };
}

/** @param {any} raw @returns {PurgeJob} */
export function readPurgeJob(raw) {
  const j = object(raw);
  const details = object(j.details);
  return {
    id: text(j.id), state: text(j.state), created: text(j.created), actor: text(j.actor),
    files: list(details.files).map(readPurgeFile),
    keepers: list(details.keepers).map((k) => ({ path: text(object(k).path), hash: text(object(k).hash) })),
    days: number(details.days), deleted: number(details.deleted), uncertainMissing: number(details.uncertainMissing),
    error: text(j.error), raw,
  };
}

/** @typedef {{defaultRetentionDays: number, files: PurgeFile[], history: PurgeJob[]}} PurgeOverview */

/** @param {any} raw @returns {PurgeOverview} */
export function readPurgeOverview(raw) {
  const o = object(raw);
  const days = number(o.defaultRetentionDays);
  return {
    defaultRetentionDays: days >= 1 && days <= 365 ? days : 30,
    files: list(o.files).map(readPurgeFile),
    history: list(o.history).map(readPurgeJob),
  };
}
