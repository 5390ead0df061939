// The Folders workspace: walk the folders the vault server browses, see their files with
// previews, open or reveal them through the desktop client, and bring them into the catalog to
// tag them. Listings are kept per path for the page's life and never fetched again.

import { el, rerender } from '../core/dom.js';
import { isTextTarget } from '../core/keyboard.js';
import { roleCan } from '../core/roles.js';
import { createFileAction, revealLabel, RECORD_NO_DESKTOP } from '../shell/file_action.js';
import { formatBytes } from '../model/asset_facts.js';
import { formatDate } from '../model/format.js';
import {
  breadcrumb, ingestOutcome, isPreviewable, itemsLabel, joinPath, parentOf, rootsLabel,
} from './folder_paths.js';

/** @typedef {import('./folder_paths.js').BrowseRoot} BrowseRoot */
/** @typedef {import('../vault/vault.js').FolderListing} FolderListing */
/** @typedef {'mosaic' | 'list'} FolderView */

export const VIEW_KEY = 'folders-view';
export const LAST_BATCH_KEY = 'folders-last-batch';
/**
 * How long a single click waits before it tags: the usual double-click interval of the desktop
 * systems (macOS and Windows default to 500 ms). Whether a click belongs to a double-click is
 * the browser's click count; the wait only gives the second press time to arrive.
 */
export const CLICK_DELAY_MS = 500;
/** What a role that may not bring files into the catalog reads before pressing anything. */
export const VIEW_ONLY_NOTE = 'You can browse, open and reveal files here. Bringing files into the catalog to tag them needs a contributor, reviewer or librarian role.';

/**
 * @param {HTMLElement} section the workspace's section of the page
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {import('../core/keyboard.js').Keyboard} deps.keyboard Backspace goes up a folder
 * @param {() => import('../shell/file_action.js').Bridge | null} deps.bridge
 * @param {Storage} [deps.local]
 * @param {Storage} [deps.session]
 * @returns {{showFolders: () => void}}
 */
export function mountFolders(section, {
  store, vault, toast, commands, keyboard, bridge, local = localStorage, session = sessionStorage,
}) {
  const doc = section.ownerDocument;
  const q = (/** @type {string} */ selector) => /** @type {HTMLElement} */ (section.querySelector(selector));
  const crumbs = q('.folders-crumbs');
  const meta = q('.folders-meta');
  const errorLine = q('.folders-error');
  const body = q('.folders-body');
  const bar = q('.folders-selection');
  const barCount = q('.folders-selected');
  const menu = q('.folders-menu');
  const viewButtons = /** @type {HTMLButtonElement[]} */ ([...section.querySelectorAll('[data-folders-view]')]);
  const tagSelected = q('.folders-tag-selected');
  const roleNote = el(doc, 'p', { className: 'folders-note folders-role-note', text: VIEW_ONLY_NOTE, hidden: true });
  errorLine.after(roleNote);
  /** Whether the signed-in user may bring files into the catalog. */
  const mayTag = () => roleCan(store.state.user?.role, 'tag');
  function showRole() {
    const known = !!store.state.user;
    roleNote.hidden = !known || mayTag();
    tagSelected.hidden = !mayTag();
  }
  store.on('change:user', showRole);
  showRole();

  /** @type {BrowseRoot[] | null} */
  let roots = null;
  /** @type {string | null} the open folder; null shows the list of roots */
  let current = null;
  /** @type {Map<string, {listing: FolderListing, ms: number}>} */
  const cache = new Map();
  /** @type {Set<string>} */
  const selection = new Set();
  /** @type {FolderView} */
  let view = local.getItem(VIEW_KEY) === 'list' ? 'list' : 'mosaic';
  /** @type {string} the file the context menu acts on */
  let menuPath = '';
  let clickTimer = /** @type {ReturnType<typeof setTimeout> | undefined} */ (undefined);

  const fileAction = createFileAction({ bridge, noDesktopMessage: RECORD_NO_DESKTOP, onError: showError });

  /** @param {string} message '' clears the line */
  function showError(message) {
    errorLine.textContent = message;
    errorLine.hidden = !message;
  }

  async function showFolders() {
    if (!roots) {
      try {
        roots = await vault.fsRoots();
      } catch (err) {
        showError(`Folders unavailable: ${/** @type {Error} */ (err).message}`);
        return;
      }
    }
    if (!roots.length) {
      current = null;
      crumbs.replaceChildren();
      meta.textContent = '';
      body.replaceChildren(el(doc, 'p', { className: 'folders-note', text: 'No browse roots configured. Set ZAVO_BROWSE_ROOTS on the server.' }));
      return;
    }
    if (current) openFolder(current);
    else if (roots.length === 1) openFolder(roots[0].path);
    else showRoots();
  }

  function showRoots() {
    current = null;
    showError('');
    clearSelection();
    const list = roots || [];
    drawCrumbs(null);
    meta.textContent = rootsLabel(list.length);
    body.replaceChildren(el(doc, 'ul', { className: 'folders-roots' }, ...list.map((root) => el(doc, 'li', {},
      el(doc, 'button', { type: 'button', className: 'folders-root', on: { click: () => openFolder(root.path) } },
        el(doc, 'span', { className: 'folders-root-name', text: root.name }),
        el(doc, 'span', { className: 'folders-root-path', text: root.path }))))));
  }

  /** @param {string} path */
  async function openFolder(path) {
    current = path;
    showError('');
    clearSelection();
    closeMenu();
    drawCrumbs(path);
    let entry = cache.get(path);
    if (!entry) {
      meta.textContent = 'Loading…';
      body.setAttribute('aria-busy', 'true');
      const started = performance.now();
      try {
        const listing = await vault.fsList(path);
        entry = { listing, ms: performance.now() - started };
        cache.set(path, entry);
      } catch (err) {
        if (current !== path) return;
        body.removeAttribute('aria-busy');
        meta.textContent = '';
        body.replaceChildren();
        showError(`Could not open folder: ${/** @type {Error} */ (err).message}`);
        return;
      }
      if (current !== path) return;  // another folder was chosen meanwhile
    }
    body.removeAttribute('aria-busy');
    drawListing(entry.listing, entry.ms);
  }

  /** @param {string | null} path */
  function drawCrumbs(path) {
    const parts = path === null ? [{ label: 'Folders', path: null }] : breadcrumb(path, roots || []);
    crumbs.replaceChildren(...parts.flatMap((part, i) => {
      const last = i === parts.length - 1;
      const target = part.path;
      const link = el(doc, 'button', {
        type: 'button', className: 'folders-crumb', text: part.label,
        attrs: last ? { 'aria-current': 'location' } : {},
        on: { click: () => (target === null ? showRoots() : openFolder(target)) },
      });
      return i === 0 ? [link] : [el(doc, 'span', { className: 'folders-crumb-sep', text: '/', attrs: { 'aria-hidden': 'true' } }), link];
    }));
  }

  /** @param {FolderListing} listing @param {number} ms */
  function drawListing(listing, ms) {
    meta.textContent = itemsLabel(listing.entries.length, ms);
    const folder = current || listing.path;
    if (!listing.entries.length) {
      body.replaceChildren(el(doc, 'p', { className: 'folders-note', text: 'This folder is empty.' }));
      return;
    }
    const items = listing.entries.map((entry) => (view === 'list' ? row(folder, entry) : tile(folder, entry)));
    rerender(body, [view === 'list'
      ? el(doc, 'table', { className: 'folders-list' },
        el(doc, 'thead', {}, el(doc, 'tr', {},
          el(doc, 'th', { attrs: { scope: 'col' } }, el(doc, 'span', { className: 'visually-hidden', text: 'Selected' })),
          el(doc, 'th', { text: 'Name', attrs: { scope: 'col' } }),
          el(doc, 'th', { text: 'Size', attrs: { scope: 'col' } }),
          el(doc, 'th', { text: 'Modified', attrs: { scope: 'col' } }))),
        el(doc, 'tbody', {}, ...items))
      : el(doc, 'div', { className: 'folders-mosaic' }, ...items)]);
  }

  /**
   * The events of an entry: its button opens a folder or tags a file on click, opens the file on
   * double-click; the whole entry offers the file's menu on right-click.
   * @param {HTMLElement} node the entry
   * @param {HTMLButtonElement} button
   * @param {string} path
   * @param {boolean} isDir
   */
  function wire(node, button, path, isDir) {
    node.dataset.path = path;
    button.addEventListener('click', (event) => {
      if (isDir) {
        openFolder(path);
        return;
      }
      if (!mayTag()) return;
      // A keyboard press is never the first half of a double-click.
      if (event.detail === 0) {
        tag([path]);
        return;
      }
      clearTimeout(clickTimer);
      // The browser counts the clicks: the second of a double-click opens, it never tags.
      if (event.detail > 1) return;
      clickTimer = setTimeout(() => tag([path]), CLICK_DELAY_MS);
    });
    if (isDir) return;
    // The second press of a double-click stops the first click's tagging as soon as it comes.
    button.addEventListener('mousedown', (event) => {
      if (event.detail > 1) clearTimeout(clickTimer);
    });
    button.addEventListener('dblclick', () => {
      clearTimeout(clickTimer);
      fileAction('open', path);
    });
    node.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      openMenu(path, event.clientX, event.clientY);
    });
  }

  /** @param {string} path @param {string} name */
  function checkbox(path, name) {
    const box = el(doc, 'input', { type: 'checkbox', className: 'folders-check', attrs: { 'aria-label': `Select ${name}` } });
    box.checked = selection.has(path);
    box.addEventListener('change', () => {
      if (box.checked) selection.add(path);
      else selection.delete(path);
      drawSelection();
    });
    return box;
  }

  /** @param {string} path @param {string} name */
  function thumb(path, name) {
    const frame = el(doc, 'span', { className: 'folders-thumb' });
    if (!isPreviewable(name)) {
      frame.append(el(doc, 'span', { className: 'folders-dot', attrs: { 'aria-hidden': 'true' } }));
      return frame;
    }
    const img = el(doc, 'img', { attrs: { alt: '', decoding: 'async', loading: 'lazy' } });
    img.addEventListener('error', () => img.replaceWith(el(doc, 'span', {
      className: 'folders-failed', text: '!', attrs: { title: 'No preview' },
    })), { once: true });
    img.src = vault.fsPreviewUrl(path);
    frame.append(img);
    return frame;
  }

  /** @param {string} folder @param {import('../vault/vault.js').FolderEntry} entry */
  function tile(folder, entry) {
    const path = joinPath(folder, entry.name);
    const button = el(doc, 'button', { type: 'button', className: 'folders-open', attrs: { title: entry.name } },
      entry.isDir ? el(doc, 'span', { className: 'folders-thumb' }, el(doc, 'span', { className: 'folders-folder-icon', attrs: { 'aria-hidden': 'true' } }))
        : thumb(path, entry.name),
      el(doc, 'span', { className: 'folders-name', text: entry.name }));
    const node = el(doc, 'div', { className: `folders-tile ${entry.isDir ? 'is-folder' : 'is-file'}` },
      button, entry.isDir ? null : checkbox(path, entry.name));
    wire(node, button, path, entry.isDir);
    return node;
  }

  /** @param {string} folder @param {import('../vault/vault.js').FolderEntry} entry */
  function row(folder, entry) {
    const path = joinPath(folder, entry.name);
    const button = el(doc, 'button', { type: 'button', className: 'folders-open' },
      el(doc, 'span', { className: entry.isDir ? 'folders-folder-icon small' : 'folders-file-icon', attrs: { 'aria-hidden': 'true' } }),
      entry.name);
    const node = el(doc, 'tr', { className: entry.isDir ? 'is-folder' : 'is-file' },
      el(doc, 'td', {}, entry.isDir ? null : checkbox(path, entry.name)),
      el(doc, 'td', { className: 'folders-name' }, button),
      el(doc, 'td', { text: entry.isDir ? '' : formatBytes(entry.size) }),
      el(doc, 'td', { text: formatDate(entry.mtime) }));
    wire(node, button, path, entry.isDir);
    return node;
  }

  function drawSelection() {
    bar.hidden = selection.size === 0;
    barCount.textContent = `${selection.size} selected`;
  }

  function clearSelection() {
    selection.clear();
    for (const box of /** @type {HTMLInputElement[]} */ ([...body.querySelectorAll('.folders-check')])) box.checked = false;
    drawSelection();
  }

  /** Brings files into the catalog: one opens its record, several wait for a bulk edit. @param {string[]} paths */
  async function tag(paths) {
    showError('');
    try {
      const { ids, error } = ingestOutcome(await vault.fsIngest(paths));
      if (!ids.length) throw new Error(error);
      if (ids.length === 1) {
        commands.openRecord(ids[0]);
      } else {
        session.setItem(LAST_BATCH_KEY, JSON.stringify(ids));
        toast(`${ids.length} assets ingested. Switch to Find and bulk-edit.`);
      }
    } catch (err) {
      showError(`Tag failed: ${/** @type {Error} */ (err).message}`);
    }
  }

  /** @param {string} path @param {number} x @param {number} y */
  function openMenu(path, x, y) {
    menuPath = path;
    const reveal = menu.querySelector('[data-action="reveal"]');
    if (reveal) reveal.textContent = revealLabel(bridge());
    menu.hidden = false;
    const box = menu.getBoundingClientRect();
    const win = doc.defaultView || window;
    menu.style.left = `${Math.max(0, Math.min(x, win.innerWidth - box.width))}px`;
    menu.style.top = `${Math.max(0, Math.min(y, win.innerHeight - box.height))}px`;
    /** @type {HTMLElement | null} */ (menu.querySelector('button'))?.focus();
  }

  function closeMenu() {
    menu.hidden = true;
  }

  for (const button of /** @type {HTMLButtonElement[]} */ ([...menu.querySelectorAll('[data-action]')])) {
    button.addEventListener('click', () => {
      closeMenu();
      fileAction(button.dataset.action === 'reveal' ? 'reveal' : 'open', menuPath);
    });
  }
  // Any click, scroll or loss of focus closes the menu.
  doc.addEventListener('click', (event) => {
    if (!menu.hidden && !menu.contains(/** @type {Node} */ (event.target))) closeMenu();
  }, true);
  doc.addEventListener('scroll', closeMenu, true);
  (doc.defaultView || window).addEventListener('blur', closeMenu);
  menu.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeMenu();
  });

  tagSelected.addEventListener('click', () => {
    if (selection.size && mayTag()) tag([...selection]);
  });
  q('.folders-clear-selected').addEventListener('click', clearSelection);

  function markView() {
    for (const button of viewButtons) button.setAttribute('aria-pressed', String(button.dataset.foldersView === view));
  }
  for (const button of viewButtons) {
    button.addEventListener('click', () => {
      view = button.dataset.foldersView === 'list' ? 'list' : 'mosaic';
      local.setItem(VIEW_KEY, view);
      markView();
      const entry = current ? cache.get(current) : undefined;
      if (entry) drawListing(entry.listing, entry.ms);
    });
  }
  markView();

  // Backspace: the parent folder while it lies within a root, else the list of roots.
  keyboard.on('folders', (event) => {
    if (event.key !== 'Backspace' || current === null || isTextTarget(doc.activeElement)) return false;
    event.preventDefault();
    const parent = parentOf(current, roots || []);
    if (parent === null) showRoots();
    else openFolder(parent);
    return true;
  });
  store.on('change:workspace', () => {
    if (store.state.workspace !== 'folders') closeMenu();
  });

  return { showFolders };
}
