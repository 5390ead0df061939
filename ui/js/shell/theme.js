// Light and dark: the page follows the system's preference unless the person chose one in the
// account menu. The choice is this device's (kept in local storage), and the resolved theme is
// the root's `data-theme`, which the style tokens key on. Inside the desktop window the page tells
// the window too, so that its menu bar and download strip match.

import { desktopBridge } from '../core/desktop.js';

export const THEME_KEY = 'zavo-theme';
/** The choices, in the menu's order. */
export const THEMES = Object.freeze([['system', 'Theme: system'], ['light', 'Theme: light'], ['dark', 'Theme: dark']]);

/**
 * The theme shown for a choice and the system's preference.
 * @param {string | null} choice 'light', 'dark', or anything else for the system's
 * @param {boolean} systemLight
 * @returns {'light' | 'dark'}
 */
export function resolveTheme(choice, systemLight) {
  if (choice === 'light' || choice === 'dark') return choice;
  return systemLight ? 'light' : 'dark';
}

/**
 * Tells the desktop window the page's theme; nothing in a plain browser or an older window.
 * @param {'light' | 'dark'} theme
 */
function tellWindow(theme) {
  const bridge = /** @type {any} */ (desktopBridge());
  if (bridge && typeof bridge.setTheme === 'function') bridge.setTheme(theme).catch(() => {});
}

/**
 * Applies the theme now and whenever the system's preference or the choice changes; adds the
 * choices to a menu as radio entries.
 * @param {HTMLElement} menu
 * @param {{document?: Document, storage?: Storage, tell?: (theme: 'light' | 'dark') => void}} [deps]
 */
export function mountTheme(menu, { document: doc = document, storage = localStorage, tell = tellWindow } = {}) {
  const win = /** @type {Window} */ (doc.defaultView);
  const system = win.matchMedia('(prefers-color-scheme: light)');
  const read = () => {
    try {
      return storage.getItem(THEME_KEY);
    } catch {
      return null;
    }
  };
  const entries = THEMES.map(([value, label]) => {
    const entry = doc.createElement('button');
    entry.type = 'button';
    entry.setAttribute('role', 'menuitemradio');
    entry.dataset.theme = value;
    entry.textContent = label;
    entry.addEventListener('click', () => {
      try {
        if (value === 'system') storage.removeItem(THEME_KEY);
        else storage.setItem(THEME_KEY, value);
      } catch {
        // Without storage the choice lasts until the page reloads.
      }
      chosen = value;
      apply();
    });
    return entry;
  });
  let chosen = read() || 'system';
  function apply() {
    const theme = resolveTheme(chosen, system.matches);
    doc.documentElement.dataset.theme = theme;
    doc.querySelector('meta[name="color-scheme"]')?.setAttribute('content', theme);
    tell(theme);
    for (const entry of entries) entry.setAttribute('aria-checked', String(entry.dataset.theme === (chosen || 'system')));
  }
  menu.append(doc.createElement('hr'), ...entries);
  system.addEventListener('change', apply);
  apply();
}
