// Local drafts of the image record: kept in the browser's local storage per user and asset, so
// that work in progress survives closing the form or the page.

export const DRAFT_DELAY_MS = 250;
export const RESTORE_PROMPT = 'You have unsaved edits from this browser.';
export const STALE_PROMPT = 'This record changed since your unsaved draft. Your draft is kept on this browser; '
  + 'review the latest record before re-entering it.';

/**
 * @typedef {object} Draft
 * @property {number} version the asset version the draft started from
 * @property {string} at when it was saved (ISO time)
 * @property {Record<string, string[]>} values chosen terms per field
 * @property {Record<string, string>} typed texts in the add boxes per field
 * @property {Record<string, number | null>} counts subject counts per species
 * @property {string[]} reviewedFields
 * @property {string} origin
 * @property {string} kind
 * @property {string} summary
 */

/**
 * The storage key: "zavo-draft:" + the user's id (or "local-preview") + ":" + the asset id.
 * @param {string | null | undefined} userId
 * @param {string} assetId
 */
export function draftKey(userId, assetId) {
  return `zavo-draft:${userId || 'local-preview'}:${assetId}`;
}

/**
 * What the record offers for a stored draft: restoring it when it started from the asset's
 * current version, only discarding it when the asset changed since.
 * @param {Draft | null} draft
 * @param {{version: number}} asset
 * @returns {'restore' | 'stale' | null}
 */
export function draftOffer(draft, asset) {
  if (!draft) return null;
  return Number(draft.version) === Number(asset.version) ? 'restore' : 'stale';
}

/**
 * Drafts over a Storage; unreadable entries read as none, and a full or refused storage does
 * not break the form.
 * @param {Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null} storage
 */
export function createDrafts(storage) {
  return {
    /** @param {string} key @returns {Draft | null} */
    read(key) {
      try {
        const text = storage?.getItem(key);
        const draft = text ? JSON.parse(text) : null;
        return draft && typeof draft === 'object' && Number.isFinite(Number(draft.version)) ? draft : null;
      } catch {
        return null;
      }
    },
    /** @param {string} key @param {Draft} draft @returns {boolean} whether it was kept */
    write(key, draft) {
      try {
        storage?.setItem(key, JSON.stringify(draft));
        return !!storage;
      } catch {
        return false;
      }
    },
    /** @param {string} key */
    remove(key) {
      try {
        storage?.removeItem(key);
      } catch {
        // Nothing to keep: a storage that refuses removal refused the draft too.
      }
    },
  };
}
