// The vault server as the page uses it: one function per request, each building its URL and
// reading its answer into the page's own shapes once. Features call these and nothing else;
// new requests are added here, next to their answer's type.

import { VaultSearch } from '../model/vault_search.js';
import { facetCounts } from '../model/facets.js';
import {
  readVocabularyHistory, readTrash, readOperations, readWarming, readMembers, readInvitations, readCreatedInvitation, readSetup,
} from './vault_admin.js';
import {
  readExact, readNear, readOperation, readRecoveryCopies, readRetirePlan, readRelinkItems, readPurgeJob, readPurgeOverview,
} from './vault_duplicates.js';

/**
 * @typedef {object} AssetFile
 * @property {string} id
 * @property {string} path location on the NAS ('' when not known)
 * @property {string} quarantinePath a recoverable copy, when the source is set aside
 * @property {string} format
 * @property {string} role
 * @property {string} revision_id
 * @property {number} bytes 0 when not known
 * @property {string} mtime
 * @property {number | null} width
 * @property {number | null} height
 * @property {boolean} layered
 */

/**
 * @typedef {object} AssetMedia
 * @property {string} thumbnail quick preview URL ('' when there is none)
 * @property {string} preview full-detail preview URL ('' when there is none)
 * @property {string} video
 * @property {boolean} thumbnailCached whether the server has the thumbnail ready
 * @property {string} documentNote
 */

/**
 * @typedef {object} Asset
 * @property {string} id
 * @property {number} version the version a change must name
 * @property {Record<string, any> & {title: string}} metadata the catalog fields; lists for multi-value fields
 * @property {AssetFile[]} files
 * @property {{id: string, label: string, created: string, note: string}[]} revisions newest first
 * @property {AssetMedia} media
 * @property {{field: string, value: string}[]} suggestions unverified model suggestions
 * @property {{state: string} | null} sourceState
 * @property {boolean} starred
 * @property {boolean} demo
 * @property {string} source
 * @property {string} matchReason
 */

/**
 * @typedef {object} SavedSearch
 * @property {string} id the server's id ('' when it gave none)
 * @property {string} name
 * @property {import('../model/vault_search.js').Filters} filters
 */

/**
 * @typedef {object} CatalogAnswer
 * @property {Asset[]} assets
 * @property {number} offset
 * @property {number} total
 * @property {number} matched
 * @property {boolean} hasMore
 * @property {number} reviewCount
 * @property {Map<string, Map<string, number>>} facets counts by field and value
 * @property {string[]} formats formats the server has seen
 * @property {SavedSearch[]} collections the saved searches
 * @property {any} source where the records come from, when the server says (see the source banner)
 */

/** @typedef {{id: string, field: string, name: string, aliases: string[], definition: string}} Term */
/** @typedef {{field: string, value: string, score: number, matched: string}} Suggestion */
/** @typedef {import('../core/store.js').User} User */
/** @typedef {import('../core/store.js').Studio} Studio */
/** @typedef {import('../core/store.js').Personal} Personal */

/** @param {unknown} v */
const text = (v) => (v === null || v === undefined ? '' : String(v));
/** @param {unknown} v */
const number = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
/** @param {unknown} v @returns {any[]} */
const list = (v) => (Array.isArray(v) ? v : []);
/** @param {unknown} v @returns {Record<string, any>} */
const object = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? /** @type {Record<string, any>} */ (v) : {});
/** @param {unknown} v */
const dimension = (v) => (v === null || v === undefined || v === '' || !Number.isFinite(Number(v)) ? null : Number(v));

/**
 * @typedef {object} ReceiptFile one delivered file, as the receipt lists it
 * @property {string} name
 * @property {number} bytes
 * @property {{width: number | null, height: number | null}} exportDimensions
 * @property {{status: string} | null} pdfOptimization
 * @property {number | null} metadataVersion
 * @property {string} sourceFileId
 * @property {string} sha256
 * @property {string} title
 */

/**
 * @typedef {object} ExportJob
 * @property {string} id
 * @property {number} count
 * @property {string} mode "preview", "original" or "pdf"
 * @property {string} state "queued", "building", "cancelling", "ready", "failed" or "cancelled"
 * @property {string} created
 * @property {string} expires
 * @property {number} zipBytes
 * @property {string} error
 * @property {string} url the download, '' until ready
 * @property {number} progress 0 to 1 while building
 * @property {{files: ReceiptFile[]} | null} receipt
 */

/**
 * @typedef {object} CheckedRecord a basket record as the selection check sees it
 * @property {string} id
 * @property {string} title
 * @property {boolean} missing
 * @property {string[]} artists
 * @property {string} status
 * @property {{state: string} | null} sourceState
 * @property {string[]} paths the original files on the NAS
 */

/**
 * @typedef {object} NamedSelection
 * @property {string} id
 * @property {string} name
 * @property {string[]} items
 * @property {boolean} deleted archived
 */

/** @typedef {{id: string, title: string, missing: boolean, changed: boolean}} SelectionItem */
/** @typedef {{id: string, name: string, count: number, group: string}} FavoriteList */

/** @param {any} raw @returns {ExportJob} */
export function readJob(raw) {
  const j = object(raw);
  const receipt = j.receipt && typeof j.receipt === 'object' ? j.receipt : null;
  return {
    id: text(j.id), count: number(j.count), mode: text(j.mode), state: text(j.state),
    created: text(j.created), expires: text(j.expires), zipBytes: number(j.zipBytes),
    error: text(j.error), url: text(j.url), progress: number(j.progress),
    receipt: receipt && {
      files: list(receipt.files).map((f) => {
        const file = object(f);
        const dims = object(file.exportDimensions);
        return {
          name: text(file.name), bytes: number(file.bytes), title: text(file.title),
          exportDimensions: { width: dimension(dims.width), height: dimension(dims.height) },
          pdfOptimization: file.pdfOptimization ? { status: text(object(file.pdfOptimization).status) } : null,
          metadataVersion: file.metadataVersion === undefined || file.metadataVersion === null ? null : number(file.metadataVersion),
          sourceFileId: text(file.sourceFileId), sha256: text(file.sha256),
        };
      }),
    },
  };
}

/** @param {any} raw @returns {NamedSelection} */
function readSelection(raw) {
  const s = object(raw);
  return { id: text(s.id), name: text(s.name), items: list(s.items).map(text), deleted: !!s.deleted };
}

/** @param {any} answer @returns {NamedSelection[]} */
const readSelections = (answer) => list(object(answer).selections).map(readSelection);

/**
 * An asset record in the page's shape, whatever the server left out.
 * @param {any} raw
 * @returns {Asset}
 */
export function readAsset(raw) {
  const a = object(raw);
  const metadata = object(a.metadata);
  const media = object(a.media);
  const state = object(a.sourceState).state;
  return {
    id: text(a.id),
    version: number(a.version),
    metadata: { ...metadata, title: text(metadata.title || a.title) },
    files: list(a.files).map((f) => {
      const file = object(f);
      return {
        id: text(file.id), path: text(file.path), quarantinePath: text(file.quarantinePath), format: text(file.format),
        role: text(file.role), revision_id: text(file.revision_id), bytes: number(file.bytes), mtime: text(file.mtime),
        width: dimension(file.width), height: dimension(file.height), layered: !!file.layered,
      };
    }),
    revisions: list(a.revisions).map((r) => {
      const revision = object(r);
      return { id: text(revision.id), label: text(revision.label), created: text(revision.created), note: text(revision.note) };
    }),
    media: {
      thumbnail: text(media.thumbnail), preview: text(media.preview), video: text(media.video),
      thumbnailCached: media.thumbnailCached === true, documentNote: text(media.documentNote),
    },
    suggestions: list(a.suggestions).filter((s) => s && s.field && s.value !== undefined && s.value !== null)
      .map((s) => ({ field: text(s.field), value: text(s.value) })),
    sourceState: state ? { state: text(state) } : null,
    starred: !!a.starred,
    demo: !!a.demo,
    source: text(a.source),
    matchReason: text(a.matchReason),
  };
}

/**
 * A catalog answer in the page's shape.
 * @param {any} raw
 * @returns {CatalogAnswer}
 */
export function readCatalog(raw) {
  const c = object(raw);
  const assets = list(c.assets).map(readAsset);
  const total = number(c.total);
  return {
    assets,
    offset: number(c.offset),
    total,
    matched: c.matched === undefined || c.matched === null ? total : number(c.matched),
    hasMore: !!c.hasMore,
    reviewCount: number(c.reviewCount),
    facets: facetCounts(c.facets),
    formats: list(c.formats).map((f) => text(f)).filter(Boolean),
    collections: list(c.collections).filter((s) => s && s.name).map((s) => ({
      id: text(s.id),
      name: text(s.name),
      filters: typeof s.filters === 'string' ? VaultSearch.parse(s.filters) : { ...object(s.filters) },
    })),
    source: c.source ?? null,
  };
}

/**
 * "/api/me", which is either {user, users, studio} or the user itself.
 * @param {any} answer
 * @returns {{user: User | null, users: User[], studio: Studio | null}}
 */
export function readMe(answer) {
  const wrapped = answer && typeof answer === 'object' && answer.user && typeof answer.user === 'object';
  const raw = wrapped ? answer.user : answer;
  /** @type {User | null} */
  const user = raw && typeof raw === 'object'
    ? { id: String(raw.id ?? raw.name ?? ''), name: String(raw.name ?? ''), role: String(raw.role ?? '') }
    : null;
  const users = wrapped && Array.isArray(answer.users) ? answer.users : Array.isArray(raw?.users) ? raw.users : [];
  const studio = (wrapped ? answer.studio : raw?.studio) || null;
  return {
    user,
    users: users.map((/** @type {any} */ u) => (typeof u === 'string' ? { id: u, name: u, role: '' }
      : { id: String(u.id ?? u.name), name: String(u.name ?? u.id), role: String(u.role ?? '') })),
    studio: studio && typeof studio === 'object' ? studio : null,
  };
}

/** @param {any} answer @returns {Personal} */
export function readPersonal(answer) {
  const p = object(answer);
  return {
    version: number(p.version),
    layout: object(p.layout),
    recents: list(p.recents).map(String),
    basket: list(p.basket),
  };
}

/**
 * Suggestions of "/api/search/assist", whatever list member holds them.
 * @param {any} answer
 * @returns {Suggestion[]}
 */
export function readAssist(answer) {
  const found = Array.isArray(answer) ? answer : answer?.suggestions || answer?.terms || answer?.matches || [];
  return list(found).filter((s) => s && s.field && s.value !== undefined).map((s) => ({
    field: String(s.field),
    value: String(s.value),
    score: s.score === undefined ? 1 : Number(s.score),
    matched: String(s.matched ?? s.match ?? s.term ?? s.value),
  }));
}

/** @param {any} answer @returns {Term[]} */
export function readTerms(answer) {
  const terms = Array.isArray(answer?.terms) ? answer.terms : Array.isArray(answer) ? answer : [];
  return terms.filter((/** @type {any} */ t) => t && t.field && t.name).map((/** @type {any} */ t) => ({
    id: text(t.id), field: text(t.field), name: text(t.name),
    aliases: list(t.aliases).map(String), definition: text(t.definition),
  }));
}

/**
 * @typedef {object} FolderEntry
 * @property {string} name
 * @property {boolean} isDir
 * @property {number} size bytes
 * @property {string} mtime
 */
/** @typedef {{path: string, entries: FolderEntry[]}} FolderListing */

/** @param {any} answer @returns {FolderListing} */
export function readListing(answer) {
  const l = object(answer);
  return {
    path: text(l.path),
    entries: list(l.entries).filter((e) => e && e.name).map((e) => ({
      name: text(e.name), isDir: !!e.isDir, size: number(e.size), mtime: text(e.mtime),
    })),
  };
}

/**
 * @param {object} deps
 * @param {import('../core/api.js').Api} deps.api the request helper
 */
export function createVault({ api }) {
  /** @param {string} id */
  const enc = (id) => encodeURIComponent(id);
  return {
    /** One catalog page for a query string (filters, sort, offset, limit). @param {string} query @param {AbortSignal} [signal] */
    catalog: async (query, signal) => readCatalog(await api(`/api/catalog?${query}`, undefined, { signal })),
    /** Facet counts and formats for filters, without assets. @param {Record<string, unknown>} filters @param {AbortSignal} [signal] */
    catalogCounts: async (filters, signal) => {
      const answer = readCatalog(await api(`/api/catalog?${VaultSearch.params({ ...filters, limit: 0 })}`, undefined, { signal }));
      return { facets: answer.facets, formats: answer.formats };
    },
    /** @param {string} id */
    asset: async (id) => readAsset(await api(`/api/assets/${enc(id)}`)),
    /** Stars or unstars an asset for the user; gives the state saved. @param {string} id @param {boolean} starred */
    star: async (id, starred) => !!object(await api(`/api/assets/${enc(id)}/star`, { starred })).starred,
    /** @param {string} id @returns {Promise<{before: any, after: any, actor: string, at: string}[]>} */
    history: async (id) => {
      const answer = await api(`/api/history/${enc(id)}`);
      return list(Array.isArray(answer) ? answer : answer?.history ?? answer?.entries);
    },
    /**
     * One change to many assets, all or nothing.
     * @param {{id: string, version: number}[]} items
     * @param {Record<string, unknown>} patch
     * @param {'add' | 'remove' | 'replace'} listMode
     */
    bulk: (items, patch, listMode) => api('/api/bulk', { items, patch, listMode }),
    /** Reverts the last single-asset change. @param {import('../core/store.js').UndoableChange} change */
    undo: (change) => api('/api/undo', { id: change.id, version: change.version, at: change.at }),
    taxonomy: async () => readTerms(await api('/api/taxonomy')),
    /** @param {{field: string, name: string, definition: string, aliases: string[]}} term */
    saveTerm: (term) => api('/api/taxonomy', term),
    personal: async () => readPersonal(await api('/api/personal')),
    /** @param {{version: number, layout?: Record<string, unknown>, recents?: string[], basket?: unknown[]}} change */
    savePersonal: async (change) => readPersonal(await api('/api/personal', change)),
    me: async () => readMe(await api('/api/me')),
    /** @param {string} name */
    switchUser: (name) => api('/api/me', { name }),
    logout: () => api('/api/logout', {}),
    /** @returns {Promise<{health: string, offline: boolean}>} */
    status: async () => {
      const answer = object(await api('/api/status'));
      return { health: text(answer.health), offline: !!answer.offline };
    },
    sessionActivity: () => api('/api/session/activity', {}),
    /** @param {string[]} fileIds */
    preparePreviews: (fileIds) => api('/api/previews/prepare', { fileIds }),
    /**
     * Tells the server that a picture fetched ahead is now wanted on screen.
     * @param {{fileId: string, kind: 'thumbnail' | 'preview', generation: string}} parts @param {AbortSignal} [signal]
     */
    promotePreview: (parts, signal) => api('/api/previews/promote', parts, { signal }),
    /** Saves a live collection; gives the saved search. @param {string} name @param {import('../model/vault_search.js').Filters} filters */
    saveCollection: async (name, filters) => {
      const answer = object(await api('/api/collections', { name, filters }));
      const saved = object(answer.collection || answer);
      return saved.name ? readCatalog({ collections: [saved] }).collections[0] : { id: '', name, filters: { ...filters } };
    },
    /** @param {string} q @param {AbortSignal} [signal] */
    searchAssist: async (q, signal) => readAssist(await api(`/api/search/assist?q=${enc(q)}`, undefined, { signal })),
    /** Export jobs, in the server's order. @returns {Promise<ExportJob[]>} */
    exports: async () => list(object(await api('/api/exports')).jobs).map(readJob),
    /**
     * Queues an export job.
     * @param {{ids: string[], mode: string, options: {format: string, longestEdge: number, targetMb: number}, contactSheet: boolean}} request
     */
    createExport: async (request) => readJob(object(await api('/api/exports/create', request)).job),
    /** The selection check of up to 100 basket records. @param {string[]} ids @returns {Promise<CheckedRecord[]>} */
    preflight: async (ids) => list(object(await api(`/api/exports/preflight?ids=${enc(JSON.stringify(ids))}`)).records)
      .map((r) => {
        const record = object(r);
        const state = object(record.sourceState).state;
        return {
          id: text(record.id), title: text(record.title), missing: !!record.missing,
          artists: list(record.artists).map(text), status: text(record.status),
          sourceState: state ? { state: text(state) } : null, paths: list(record.paths).map(text),
        };
      }),
    /** @param {string} id */
    cancelExport: (id) => api('/api/exports/cancel', { id }),
    /** Opens the job's staging folder on the server's machine. @param {string} id */
    openExportFolder: (id) => api('/api/exports/open', { id }),
    /** @param {string} id */
    removeExport: (id) => api('/api/exports/remove', { id }),
    selections: async () => readSelections(await api('/api/selections')),
    /** @param {string} name @param {string[]} ids */
    saveSelection: async (name, ids) => readSelections(await api('/api/selections/save', { name, ids })),
    /** The items of a selection, each marked missing or changed. @param {string} id @returns {Promise<SelectionItem[]>} */
    openSelection: async (id) => list(object(await api(`/api/selections/open?id=${enc(id)}`)).items).map((i) => {
      const item = object(i);
      return { id: text(item.id), title: text(item.title), missing: !!item.missing, changed: !!item.changed };
    }),
    /** Renames ({name}) or archives and restores ({restore}). @param {string} id @param {{name: string} | {restore: boolean}} change */
    changeSelection: async (id, change) => readSelections(await api('/api/selections/change', { id, ...change })),
    /** @returns {Promise<FavoriteList[]>} */
    favorites: async () => list(object(await api('/api/favorites')).lists).map((l) => {
      const entry = object(l);
      return { id: text(entry.id), name: text(entry.name), count: number(entry.count), group: text(entry.group) };
    }),
    /** The records of a search, as the server exports them (saved as they come). @param {string} query */
    exportCurrent: (query) => api(`/api/export/current?${query}`),
    /** Facet counts over the whole catalog, by field and value. */
    facetCountsAll: async () => facetCounts(object(await api('/api/facets/counts')).counts),
    /** The favourite lists the user may open. @returns {Promise<{id: string, name: string, count: number, group: string}[]>} */
    favoriteLists: async () => list(object(await api('/api/favorites')).lists).filter((l) => l && l.id)
      .map((l) => ({ id: text(l.id), name: text(l.name), count: number(l.count), group: text(l.group) })),
    /** The folders the folder browser may show. @returns {Promise<{name: string, path: string}[]>} */
    fsRoots: async () => list(object(await api('/api/fs/roots')).roots)
      .map((r) => ({ name: text(r?.name), path: text(r?.path) })).filter((r) => r.path),
    /** One folder's entries. @param {string} path @returns {Promise<FolderListing>} */
    fsList: async (path) => readListing(await api(`/api/fs/list?path=${enc(path)}`)),
    /** The address of a file's preview in the folder browser. @param {string} path */
    fsPreviewUrl: (path) => `/api/fs/preview?path=${enc(path)}`,
    /** Brings files into the catalog; one answer per path. @param {string[]} paths @returns {Promise<{path: string, assetId: string, error: string}[]>} */
    fsIngest: async (paths) => list(object(await api('/api/fs/ingest', { paths })).assets)
      .map((a) => ({ path: text(a?.path), assetId: text(a?.assetId), error: text(a?.error) })),

    // Vocabulary and saved-search administration.
    vocabularyHistory: async () => readVocabularyHistory(await api('/api/vocabulary/history')),
    /** How many records name a term. @param {string} id */
    vocabularyUsage: async (id) => number(object(await api(`/api/vocabulary/usage?id=${enc(id)}`)).count),
    /** A rename (with `name`) or a merge (with `mergeInto`); gives how many records changed. @param {{id: string, name?: string, mergeInto?: string}} change */
    changeVocabulary: async (change) => number(object(await api('/api/vocabulary/change', change)).affected),
    /** @param {string} id the vocabulary change */
    undoVocabulary: (id) => api('/api/vocabulary/undo', { id }),
    savedSearchTrash: async () => readTrash(await api('/api/collections/trash')),
    /** @param {{id: string, action: 'rename' | 'delete' | 'restore', name?: string}} change */
    manageSavedSearch: (change) => api('/api/collections/manage', change),

    // Studio operations and access.
    operations: async () => readOperations(await api('/api/operations')),
    /** @param {'pause' | 'resume' | 'scan' | 'retry' | 'backup'} action */
    operationsAction: async (action) => readOperations(await api('/api/operations', { action })),
    previewsStatus: async () => readWarming(await api('/api/previews/status')),
    /** Gives how many assets got sidecars. */
    exportSidecars: async () => number(object(await api('/api/sidecars', {})).count),
    members: async () => readMembers(await api('/api/members')),
    /** @param {{id: string, role: string, active: boolean}} member */
    saveMember: (member) => api('/api/members', member),
    invitations: async () => readInvitations(await api('/api/invitations')),
    /** @param {{email: string, role: string, accessDays: number, codeHours: number}} request */
    createInvitation: async (request) => readCreatedInvitation(await api('/api/invitations', request)),
    /** @param {string} id */
    revokeInvitation: (id) => api('/api/invitations/revoke', { id }),
    /** @returns {Promise<{configured: boolean}>} */
    downloadsStatus: async () => ({ configured: !!object(await api('/api/downloads/status')).configured }),
    setup: async () => readSetup(await api('/api/setup')),
    /** @param {Record<string, unknown>} values */
    saveSetup: (values) => api('/api/setup', values),
    // Duplicate review and clean-up.
    /** @param {{minimum: number, offset: number, scope: string}} q */
    exactDuplicates: async ({ minimum, offset, scope }) =>
      readExact(await api(`/api/duplicates/exact?minimum=${minimum}&offset=${offset}&scope=${enc(scope)}`)),
    /** @param {{hash: string, fileIds: string[], keep: number}} removal */
    removeCopies: async (removal) => readOperation(await api('/api/duplicates/remove', removal)),
    /** @param {{offset: number, reviewed: boolean}} q */
    nearDuplicates: async ({ offset, reviewed }) =>
      readNear(await api(`/api/duplicates/near?offset=${offset}&reviewed=${reviewed}`)),
    /** @param {{a: string, b: string, signatureA: string, signatureB: string, decision: string}} decision */
    decideNear: (decision) => api('/api/duplicates/near', decision),
    /** @param {{a: string, b: string, signatureA: string, signatureB: string, side: 'left' | 'right'}} pair */
    retirePreview: async (pair) => readRetirePlan(await api('/api/duplicates/near/retire-preview', pair)),
    /** @param {string} id the plan */
    retireVariant: async (id) => readOperation(await api('/api/duplicates/near/retire', { id, acknowledgeDistinct: true })),
    duplicateOperations: async () => list(object(await api('/api/duplicates/operations')).operations).map(readOperation),
    /** @param {string} id the operation */
    recoveryCopies: async (id) => readRecoveryCopies(await api(`/api/duplicates/recovery?id=${enc(id)}`)),
    /** @param {string} id the operation whose copies go back */
    restoreCopies: async (id) => readOperation(await api('/api/duplicates/restore', { id })),
    relinkCandidates: async () => readRelinkItems(await api('/api/duplicates')),
    /** @param {{from: string, to: string, fromVersion: number, toVersion: number}} relink */
    relink: (relink) => api('/api/relink', relink),
    purgeOverview: async () => readPurgeOverview(await api('/api/purge')),
    /** @param {string[]} ids @param {number} retentionDays */
    purgePreview: async (ids, retentionDays) => readPurgeJob(await api('/api/purge/preview', { ids, retentionDays })),
    /** @param {{id: string, confirmation: string, backupReviewed: boolean}} apply */
    purgeApply: async (apply) => readPurgeJob(await api('/api/purge/apply', apply)),
    /** @param {string} id */
    purgeJob: async (id) => readPurgeJob(await api(`/api/purge/operation?id=${enc(id)}`)),
  };
}

/** @typedef {ReturnType<typeof createVault>} Vault */
