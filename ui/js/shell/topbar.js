// The top bar's own parts: the "Jobs" counter, the "Windows" menu, the account menu, and the
// workspace heading with its subtitle. The menus' entries that belong to a feature (the library
// views, saving a search) are that feature's; the menu only opens and closes.

import { EVENTS } from '../core/events.js';
import { rovingTarget, shown } from '../core/roving.js';
import { mountTheme } from './theme.js';

export const JOBS_EVERY_MS = 30000;
/** How soon the counter looks again while one of the person's jobs is under way. */
export const JOBS_FOLLOW_MS = 2000;
/** The quick guide, a page of the UI beside this one. */
export const GUIDE_PAGE = '/guide.html';
const PENDING = new Set(['queued', 'building', 'cancelling']);
const WORKSPACE_TITLES = Object.freeze({
  find: 'Find', tag: 'Tag', clean: 'Clean up', deliver: 'Deliver', collections: 'Collections', folders: 'Folders',
});

/** How many jobs still run. @param {{state: string}[]} jobs */
export function pendingJobs(jobs) {
  return jobs.filter((j) => PENDING.has(j.state)).length;
}

/**
 * The jobs that finished (ready or failed) since the last look: under way then, or not there yet.
 * A job cancelled is the person's own doing and goes unannounced.
 * @template {{id: string, state: string}} J
 * @param {Map<string, string>} before each job's state at the last look
 * @param {J[]} jobs the jobs now
 * @returns {J[]}
 */
export function finishedJobs(before, jobs) {
  return jobs.filter((j) => (j.state === 'ready' || j.state === 'failed')
    && (!before.has(j.id) || PENDING.has(/** @type {string} */ (before.get(j.id)))));
}

/** The initials of the first two words of a name. @param {string} name */
export function initials(name) {
  return name.trim().split(/\s+/).filter(Boolean).slice(0, 2).map((w) => [...w][0].toUpperCase()).join('');
}

/** @param {number | null} total the catalog's total once results are loaded */
export function workspaceSubtitle(total) {
  return total === null ? 'Your studio library' : `${total.toLocaleString('en-US')} catalog records · originals stay in place`;
}

/** @param {string} workspace */
export function workspaceTitle(workspace) {
  return /** @type {Record<string, string>} */ (WORKSPACE_TITLES)[workspace] || 'Find';
}

/**
 * A menu button and its menu: opens and closes on the button, closes on Escape, on a choice
 * and on a click elsewhere. By keyboard it is a menu button: Enter, Space or the down arrow open
 * it on its first entry, the up arrow on its last; in the menu the arrows, Home and End move,
 * Escape closes it back to the button and Tab closes it on the way out.
 * @param {HTMLButtonElement} button
 * @param {HTMLElement} menu
 * @param {import('../core/keyboard.js').Keyboard} keyboard
 */
export function menuButton(button, menu, keyboard) {
  const doc = button.ownerDocument;
  const entries = () => /** @type {HTMLElement[]} */ ([...menu.querySelectorAll('[role^="menuitem"]')]).filter(shown);
  const setOpen = (/** @type {boolean} */ open) => {
    menu.hidden = !open;
    button.setAttribute('aria-expanded', String(open));
    // Entries are reached by the arrows, not by Tab.
    if (open) for (const entry of entries()) entry.tabIndex = -1;
  };
  /** @param {'first' | 'last'} at */
  const openOn = (at) => {
    setOpen(true);
    const all = entries();
    (at === 'first' ? all[0] : all[all.length - 1])?.focus();
  };
  button.addEventListener('click', (event) => {
    if (!menu.hidden) setOpen(false);
    // A click by keyboard (Enter or Space) puts focus on the first entry, as arrows do.
    else if (event.detail === 0) openOn('first');
    else setOpen(true);
  });
  button.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    openOn(event.key === 'ArrowDown' ? 'first' : 'last');
  });
  menu.addEventListener('click', (event) => {
    if (/** @type {HTMLElement} */ (event.target).closest('button, a')) setOpen(false);
  });
  menu.addEventListener('keydown', (event) => {
    if (event.key === 'Tab') {
      setOpen(false);
      return;
    }
    const all = entries();
    const target = rovingTarget(all, /** @type {HTMLElement} */ (doc.activeElement), event.key, 'vertical');
    if (!target) return;
    event.preventDefault();
    target.focus();
  });
  doc.addEventListener('click', (event) => {
    const target = /** @type {Node} */ (event.target);
    if (!menu.hidden && !menu.contains(target) && !button.contains(target)) setOpen(false);
  });
  keyboard.menu(() => !menu.hidden);
  keyboard.on('menu', (event) => {
    if (event.key !== 'Escape' || menu.hidden) return false;
    // The Escape is the menu's: the page's own Escape (closing the inspector) leaves it alone.
    event.preventDefault();
    setOpen(false);
    button.focus();
    return true;
  });
  setOpen(false);
  return { close: () => setOpen(false) };
}

/**
 * @param {object} parts
 * @param {HTMLButtonElement} parts.jobs
 * @param {HTMLElement} parts.jobsCount
 * @param {HTMLElement} parts.accountInitials the letters the account button shows
 * @param {HTMLElement} parts.badge "Studio account connected", "Local setup" or "Connection unavailable"
 * @param {HTMLElement} parts.userLine the account menu's copy of the user line
 * @param {HTMLElement} parts.heading
 * @param {HTMLElement} parts.subtitle
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {() => void} deps.openDeliver
 * @param {() => Promise<string>} deps.downloadsPage the team download page for this user, '' when
 *   there is none to offer
 * @param {Document} [deps.document]
 */
export function mountTopbar(parts, { store, vault, openDeliver, downloadsPage, document: doc = document }) {
  // Jobs: at start, every 30 seconds while the page is visible, and every 2 seconds while one of
  // the person's jobs is under way, so the counter follows each job as it changes state. A job
  // that finishes is announced (the message line and the system say so).
  let timer = /** @type {ReturnType<typeof setTimeout> | undefined} */ (undefined);
  let sequence = 0;
  /** @type {Map<string, string> | null} each job's state at the last look; null before the first */
  let seen = null;
  async function refreshJobs() {
    const mine = ++sequence;
    clearTimeout(timer);
    let wait = JOBS_EVERY_MS;
    try {
      const jobs = await vault.exports();
      if (mine !== sequence) return;
      const pending = pendingJobs(jobs);
      parts.jobsCount.textContent = String(pending);
      const finished = seen ? finishedJobs(seen, jobs) : [];
      seen = new Map(jobs.map((j) => [j.id, j.state]));
      for (const job of finished) store.emit(EVENTS.jobFinished, job);
      if (pending) wait = JOBS_FOLLOW_MS;
    } catch {
      if (mine !== sequence) return;
      parts.jobsCount.textContent = '—';
    }
    if (doc.visibilityState !== 'hidden') timer = setTimeout(refreshJobs, wait);
  }
  function follow() {
    clearTimeout(timer);
    if (doc.visibilityState === 'hidden') return;
    refreshJobs();
  }
  doc.addEventListener('visibilitychange', follow);
  parts.jobs.addEventListener('click', openDeliver);
  follow();

  // The top bar's height, for what floats below it (the inspector in a small window).
  const bar = parts.jobs.closest('.topbar');
  if (bar instanceof HTMLElement && doc.defaultView?.ResizeObserver) {
    new doc.defaultView.ResizeObserver(() => {
      doc.documentElement.style.setProperty('--topbar-height', `${Math.ceil(bar.getBoundingClientRect().bottom)}px`);
    }).observe(bar);
  }

  // The account menu's links (the team download page, offered only where there is one, and the
  // quick guide), then the theme choice. Both links open beside the library.
  const link = (/** @type {string} */ text) => {
    const a = doc.createElement('a');
    a.setAttribute('role', 'menuitem');
    a.target = '_blank';
    a.rel = 'noopener';
    a.textContent = text;
    return a;
  };
  const downloads = link('Team download page');
  downloads.hidden = true;
  const guide = link('Quick guide');
  guide.href = GUIDE_PAGE;
  parts.badge.after(downloads, guide);
  const accountMenu = parts.userLine.closest('[role="menu"]');
  if (accountMenu instanceof HTMLElement) mountTheme(accountMenu, { document: doc });
  let asked = 0;
  store.on('change:user', async () => {
    const ask = ++asked;
    downloads.hidden = true;
    const page = await downloadsPage().catch(() => '');
    if (ask !== asked) return;
    downloads.hidden = !page;
    if (page) downloads.href = page;
  });

  // Account: initials, the user line and the connection badge.
  let meFailed = false;
  function account() {
    const { user, studio } = store.state;
    parts.accountInitials.textContent = initials(user?.name || 'Local preview');
    parts.userLine.textContent = user ? (user.role ? `${user.name} · ${user.role}` : user.name) : 'No user';
    const studioUser = !!studio && studio.enabled === true;
    parts.badge.textContent = meFailed ? 'Connection unavailable' : studioUser ? 'Studio account connected' : 'Local setup';
  }
  store.on('change:user', () => {
    meFailed = false;
    account();
  });
  store.on('change:studio', account);
  store.on(EVENTS.userFailed, () => {
    meFailed = true;
    account();
  });
  account();

  // Heading: the workspace, and the library's size once results counted it (the same count as
  // the sidebar's "All assets").
  function heading() {
    parts.heading.textContent = workspaceTitle(store.state.workspace);
    parts.subtitle.textContent = workspaceSubtitle(store.state.libraryTotal);
  }
  store.on('change:workspace', heading);
  store.on('change:libraryTotal', heading);
  heading();

  return { refreshJobs };
}

/** What "Reset display layout" stores, all at once. */
export const RESET_LAYOUT = Object.freeze({ cardSize: 260, inspectorWidth: 360, filterStripOpen: false, galleryView: 'mosaic' });

/**
 * The "Windows" menu's own entries: "Close inspector" (enabled while the inspector is open) and
 * "Reset display layout".
 * @param {HTMLElement} menu
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/events.js').Commands} deps.commands
 * @param {import('./personal.js').PersonalService} deps.personal
 */
export function mountWindowsMenu(menu, { store, commands, personal }) {
  const closeInspector = /** @type {HTMLButtonElement} */ (menu.querySelector('[data-layout-action="close-inspector"]'));
  closeInspector.addEventListener('click', () => commands.closeInspector('push'));
  const inspectorState = () => { closeInspector.disabled = !store.state.inspectorOpen; };
  store.on('change:inspectorOpen', inspectorState);
  inspectorState();
  /** @type {HTMLElement} */ (menu.querySelector('[data-layout-action="reset-layout"]'))
    .addEventListener('click', () => personal.save({ layout: { ...RESET_LAYOUT } }));
}
