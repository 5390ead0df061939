// "Export JSON": the current search's records as a file.

import { VaultSearch } from '../model/vault_search.js';
import { currentSort } from './catalog.js';
import { saveJson } from '../core/downloads.js';

/**
 * The export's file name for a time: ISO time with colons and dots as dashes, 19 characters.
 * @param {Date} time
 */
export function exportFileName(time) {
  return `zavo-vault-export-${time.toISOString().replace(/[:.]/g, '-').slice(0, 19)}.json`;
}

/**
 * The message after an export.
 * @param {any} answer
 */
export function exportMessage(answer) {
  const returned = Number(answer?.returned ?? answer?.assets?.length ?? 0);
  const matched = Number(answer?.matched ?? returned);
  return answer?.truncated
    ? `Exported ${returned} of ${matched} (capped at 20k).`
    : `Exported ${returned} assets.`;
}

/**
 * @param {HTMLButtonElement} button
 * @param {object} deps
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {() => string} deps.query the address's query string
 * @param {() => string} deps.searchText the text in the search field
 */
export function mountExportJson(button, { vault, toast, query, searchText }) {
  const doc = button.ownerDocument;
  button.addEventListener('click', async () => {
    const filters = VaultSearch.parse(query());
    delete filters.asset;
    const q = searchText();
    if (!filters.q && q) filters.q = q;
    if (!filters.sort) filters.sort = currentSort(filters);
    button.disabled = true;
    try {
      const answer = await vault.exportCurrent(VaultSearch.params(filters));
      await saveJson(doc, answer, exportFileName(new Date()));
      toast(exportMessage(answer));
    } catch (err) {
      toast(`Export failed: ${/** @type {Error} */ (err).message}`, true);
    } finally {
      button.disabled = false;
    }
  });
}
