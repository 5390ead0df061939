// Reconnect missing sources: records whose file went missing while an identical copy exists
// elsewhere; a steward keeps the missing record (its metadata and favourites) on the copy's file.

import { el } from '../core/dom.js';
import { press } from './button_request.js';
import { formatBytes } from '../model/format.js';

export const RELINKED = 'Source reconnected. Metadata and favorites retained.';

/**
 * @param {HTMLElement} panel
 * @param {import('./duplicates.js').TabContext} ctx
 * @returns {import('./duplicates.js').Tab}
 */
export function mountRelinkTab(panel, ctx) {
  const { doc, vault } = ctx;
  let live = true;
  const list = el(doc, 'div', { className: 'dup-list' });
  const note = el(doc, 'p', { className: 'muted dup-progress' });
  panel.append(note, list);

  async function load() {
    try {
      const items = await vault.relinkCandidates();
      if (!live) return;
      note.textContent = items.length ? '' : 'No missing record has an identical copy elsewhere.';
      list.replaceChildren(...items.map(itemView));
    } catch (error) {
      if (live) ctx.showError(error instanceof Error ? error.message : String(error));
    }
  }

  /** @param {import('../vault/vault_duplicates.js').RelinkItem} item */
  function itemView(item) {
    /** @param {import('../vault/vault_duplicates.js').RelinkRecord} r */
    const describe = (r) => [r.title || 'No record', r.assetId ? `version ${r.version}` : '', r.state].filter(Boolean).join(' · ');
    const copies = item.copies.map((copy) => {
      const row = el(doc, 'li', { className: 'dup-file' },
        el(doc, 'span', { className: 'dup-path', text: copy.path }), el(doc, 'span', { className: 'muted', text: describe(copy) }));
      if (!ctx.can('curate') || !copy.assetId || copy.version !== 1) return row;
      for (const candidate of item.candidates.filter((c) => c.state === 'missing')) {
        const button = el(doc, 'button', { type: 'button', text: 'Retain this missing record and reconnect its source',
          attrs: { title: `Keeps “${candidate.title}” and points it at ${copy.path}` } });
        button.addEventListener('click', () => press(button, ctx.showError, async () => {
          await vault.relink({ from: copy.assetId, to: candidate.assetId, fromVersion: copy.version, toVersion: candidate.version });
          if (!live) return;
          ctx.toast(RELINKED);
          await load();
        }));
        row.append(button);
      }
      return row;
    });
    return el(doc, 'article', { className: 'dup-group', data: { hash: item.hash } },
      el(doc, 'h3', { className: 'dup-heading', text: `Identical bytes · ${formatBytes(item.bytes)}` }),
      el(doc, 'p', { className: 'dup-hash', text: `SHA-256 ${item.hash}` }),
      el(doc, 'h4', { text: 'Copies' }), el(doc, 'ul', { className: 'dup-files' }, ...copies),
      el(doc, 'h4', { text: 'Candidate records' }),
      el(doc, 'ul', { className: 'dup-files' }, ...item.candidates.map((c) => el(doc, 'li', { className: 'dup-file' },
        el(doc, 'span', { className: 'dup-path', text: c.path }), el(doc, 'span', { className: 'muted', text: describe(c) })))));
  }

  load();
  return { stop() { live = false; } };
}
