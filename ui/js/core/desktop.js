// The desktop window's command bridge, when the page runs inside it.

/**
 * @typedef {{invoke: (command: string, args?: Record<string, unknown>) => Promise<any>}} DesktopBridge
 */

/** @returns {DesktopBridge | null} the bridge, or null in an ordinary browser */
export function desktopBridge() {
  const bridge = /** @type {any} */ (globalThis).zavoDesktop;
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

/**
 * Invokes a native command; fails with the command's message in an ordinary browser.
 * @param {string} command
 * @param {Record<string, unknown>} [args]
 */
export async function invokeDesktop(command, args = {}) {
  const bridge = desktopBridge();
  if (!bridge) throw new Error('This action needs the Zavo Rader desktop client.');
  return bridge.invoke(command, args);
}

/**
 * Puts text on the clipboard: through the desktop window when the page runs inside it (the
 * window writes the system clipboard for its own page only), else through the browser.
 * @param {string} text
 */
export async function copyText(text) {
  const bridge = /** @type {any} */ (desktopBridge());
  if (bridge && typeof bridge.copyText === 'function') {
    await bridge.copyText(text);
    return;
  }
  await navigator.clipboard.writeText(text);
}
