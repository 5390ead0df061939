// The quick guide shows in the theme the library shows: the person's choice on this device, else
// the system's preference.

import { THEME_KEY, resolveTheme } from '../shell/theme.js';

let choice = null;
try {
  choice = localStorage.getItem(THEME_KEY);
} catch {
  // Without storage the guide follows the system.
}
document.documentElement.dataset.theme = resolveTheme(choice, matchMedia('(prefers-color-scheme: light)').matches);
