// Saving a file the page has or names: inside the desktop window the window downloads it into
// the Downloads folder and answers once the file is complete (or has failed); in a browser the
// browser's own download starts and the page cannot know more.

import { desktopBridge } from './desktop.js';

/**
 * Saves `url` (of the page's origin, or a blob: address the page made) as `name`.
 * Resolves once the window has the complete file, with its path ('' in a browser); rejects with
 * the window's reason when the download fails.
 * @param {Document} doc
 * @param {{url: string, name: string}} file
 * @returns {Promise<string>}
 */
export async function saveFile(doc, { url, name }) {
  const bridge = /** @type {any} */ (desktopBridge());
  if (bridge && typeof bridge.download === 'function') {
    try {
      return await bridge.download(url, name);
    } catch (reason) {
      throw new Error(String(reason));
    }
  }
  const link = doc.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  doc.body.append(link);
  link.click();
  link.remove();
  return '';
}

/**
 * Saves a JSON value as a file named `name`.
 * @param {Document} doc
 * @param {unknown} value
 * @param {string} name
 */
export async function saveJson(doc, value, name) {
  const blob = new Blob([JSON.stringify(value, null, 2)], { type: 'application/json' });
  const url = URL.createObjectURL(blob);
  try {
    return await saveFile(doc, { url, name });
  } finally {
    // In a browser the download has its own copy once started; the window has read it by now.
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }
}
