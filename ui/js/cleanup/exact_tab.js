// Exact duplicates: groups of files with the same bytes, with who made and favourited them, and
// for administrators the choice of copies to move into recovery.

import { el } from '../core/dom.js';
import { createPreviewPicture } from '../previews/picture.js';
import { removalState, groupHeading, EXACT_PAGE } from './rules.js';
import { press } from './button_request.js';

export const PREVIEW_PENDING = 'Preview is still being prepared. Removal stays unavailable here until this group has a visual or text preview.';
/** Paths in the reader's order: "copy (2)" before "copy (10)". */
const byPath = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export const REMOVAL_QUEUED = 'Copy removal queued. Checksums are rechecked before moving files.';

/**
 * @param {HTMLElement} panel
 * @param {import('./duplicates.js').TabContext} ctx
 * @returns {import('./duplicates.js').Tab}
 */
export function mountExactTab(panel, ctx) {
  const { doc, vault, can, state } = ctx;
  const s = state.exact;
  const admin = can('cleanUp');
  let live = true;
  let sequence = 0;

  const minimum = el(doc, 'select', { attrs: { 'aria-label': 'Group size' } },
    el(doc, 'option', { attrs: { value: '3' }, text: 'Groups of 3 or more copies' }),
    el(doc, 'option', { attrs: { value: '2' }, text: 'Groups of 2 or more copies' }));
  minimum.value = String(s.minimum);
  const scope = el(doc, 'select', { attrs: { 'aria-label': 'Files' } },
    el(doc, 'option', { attrs: { value: 'visual' }, text: 'Images and videos' }),
    el(doc, 'option', { attrs: { value: 'all' }, text: 'All files' }));
  scope.value = s.scope;
  minimum.addEventListener('change', () => { s.minimum = Number(minimum.value); s.offset = 0; load(); });
  scope.addEventListener('change', () => { s.scope = scope.value; s.offset = 0; load(); });

  /** @type {HTMLElement[]} */
  const keepChoice = [];
  if (admin) {
    for (const [value, label] of /** @type {[1 | 2, string][]} */ ([[2, 'Keep at least two physical paths'], [1, 'Keep at least one physical path']])) {
      const radio = el(doc, 'input', { type: 'radio', attrs: { name: 'dup-keep', value: String(value) } });
      radio.checked = s.keep === value;
      radio.addEventListener('change', () => { s.keep = value; for (const refresh of refreshers) refresh(); });
      keepChoice.push(el(doc, 'label', { className: 'choice' }, radio, ` ${label}`));
    }
  }
  const progress = el(doc, 'p', { className: 'muted dup-progress', attrs: { 'aria-live': 'polite' } });
  const list = el(doc, 'div', { className: 'dup-list' });
  const previous = el(doc, 'button', { type: 'button', text: 'Previous groups', on: { click: () => { s.offset = Math.max(0, s.offset - EXACT_PAGE); load(); } } });
  const next = el(doc, 'button', { type: 'button', text: 'Next groups', on: { click: () => { s.offset += EXACT_PAGE; load(); } } });
  const refresh = el(doc, 'button', { type: 'button', text: 'Refresh', on: { click: () => load() } });
  /** @type {(() => void)[]} what redraws the selection lines when the keep choice changes */
  let refreshers = [];

  // The keep choice is the administrators' alone; the others' panel has no place for it.
  panel.append(
    el(doc, 'div', { className: 'dup-controls' }, minimum, scope, refresh),
    ...(keepChoice.length ? [el(doc, 'fieldset', { className: 'dup-keep' }, el(doc, 'legend', { text: 'Copies to keep' }), ...keepChoice)] : []),
    progress, list,
    el(doc, 'div', { className: 'dup-paging' }, previous, next));

  async function load() {
    const mine = ++sequence;
    progress.textContent = 'Loading exact duplicates…';
    try {
      const answer = await vault.exactDuplicates({ minimum: s.minimum, offset: s.offset, scope: s.scope });
      if (!live || mine !== sequence) return;
      progress.textContent = answer.scanning
        ? `Checksums are still being computed (${answer.hashed} files so far); refresh for more groups.`
        : answer.total === 0 ? 'No exact duplicates at this group size.' : `${answer.total} groups of exact copies.`;
      refreshers = [];
      list.replaceChildren(...answer.groups.map(groupView));
      previous.disabled = s.offset === 0;
      next.disabled = !answer.hasMore;
    } catch (error) {
      if (!live || mine !== sequence) return;
      progress.textContent = '';
      ctx.showError(error instanceof Error ? error.message : String(error));
    }
  }

  /** @param {import('../vault/vault_duplicates.js').ExactGroup} group */
  function groupView(group) {
    const verified = !!(group.preview || group.viewingPreview || group.text);
    const shown = group.preview || group.viewingPreview;
    const viewable = group.files.find((f) => f.assetId);
    /** @type {HTMLElement} */
    let picture;
    if (shown) {
      const frame = el(doc, 'button', { type: 'button', className: 'dup-preview', attrs: { 'aria-label': 'Open in the large viewer' } });
      const img = createPreviewPicture(doc, { thumbnail: shown.thumbnail, preview: shown.preview, cached: true }, { alt: viewable?.title || 'Copy', frame });
      if (img) frame.append(img);
      frame.disabled = !viewable;
      frame.addEventListener('click', () => { if (viewable) ctx.commands.openViewer(viewable.assetId); });
      picture = frame;
    } else if (group.text) {
      picture = el(doc, 'pre', { className: 'dup-text', text: group.text });
    } else {
      picture = el(doc, 'p', { className: 'dup-pending', text: PREVIEW_PENDING });
    }

    /** @type {Set<string>} */
    const chosen = new Set();
    const line = el(doc, 'p', { className: 'dup-selection', attrs: { 'aria-live': 'polite' } });
    const remove = el(doc, 'button', { type: 'button', className: 'danger', text: 'Remove selected copies' });
    const update = () => {
      const rule = removalState({ copies: group.copies, verified }, chosen.size, s.keep);
      line.textContent = rule.line;
      remove.disabled = !rule.enabled;
    };
    refreshers.push(update);
    remove.addEventListener('click', () => press(remove, ctx.showError, async () => {
      await vault.removeCopies({ hash: group.hash, fileIds: [...chosen], keep: s.keep });
      if (!live) return;
      ctx.toast(REMOVAL_QUEUED);
      ctx.show('recovery');
    }));

    const files = [...group.files].sort((a, b) => byPath.compare(a.path, b.path));
    const rows = files.map((file) => {
      const artists = file.artists.length ? file.artists.join(', ') : 'Uncredited';
      const favourites = file.favoritedBy.length ? `Favourited by ${file.favoritedBy.join(', ')}` : '';
      const details = el(doc, 'span', { className: 'dup-file' },
        el(doc, 'span', { className: 'dup-path', text: file.path }),
        el(doc, 'span', { className: 'muted', text: favourites ? `${artists} · ${favourites}` : artists }));
      if (!admin) return el(doc, 'li', {}, details);
      const tick = el(doc, 'input', { type: 'checkbox', attrs: { 'aria-label': `Remove ${file.path}` }, data: { fileId: file.fileId } });
      tick.addEventListener('change', () => {
        if (tick.checked) chosen.add(file.fileId);
        else chosen.delete(file.fileId);
        update();
      });
      return el(doc, 'li', {}, el(doc, 'label', { className: 'dup-row' }, tick, details));
    });
    update();
    return el(doc, 'article', { className: 'dup-group', data: { hash: group.hash } },
      el(doc, 'h3', { className: 'dup-heading', text: groupHeading(group.copies, group.bytes) }),
      picture,
      el(doc, 'ul', { className: 'dup-files' }, ...rows),
      group.copies > group.files.length
        ? el(doc, 'p', { className: 'muted', text: `Showing the first ${group.files.length} copies. Remove a batch and refresh for the remaining paths.` })
        : null,
      admin ? el(doc, 'div', { className: 'dup-actions' }, line, remove) : null);
  }

  load();
  return { stop() { live = false; } };
}
