// What the settings dialog says about the server address in force.

/** The client's built-in server address, for answers that name none. */
export const BUILT_IN_SERVER_URL = 'http://127.0.0.1:4317';

/**
 * @typedef {{config_path: string | null, default: string | null, effective: string,
 *   env: string | null, source: string, stored: string | null}} ServerUrlAnswer
 */

/**
 * The description of where the address comes from.
 * @param {Partial<ServerUrlAnswer>} answer
 */
export function sourceDescription(answer) {
  const fallback = answer.default || BUILT_IN_SERVER_URL;
  if (answer.source === 'env') {
    return `Currently forced by the ZAVO_SERVER_URL environment variable (${answer.env ?? ''}). `
      + 'Clear that variable to use this setting.';
  }
  if (answer.source === 'file') return `Saved in ${answer.config_path || 'the app config file'}. Default is ${fallback}.`;
  return `Using the built-in default (${fallback}).`;
}

/**
 * What the dialog says once the stored address is cleared: a relaunch applies it, unless the
 * environment variable decides the address whatever is stored.
 * @param {Partial<ServerUrlAnswer>} answer
 */
export function resetStatus(answer) {
  const description = sourceDescription(answer);
  return answer.source === 'env' ? description : `${description} Relaunch to apply.`;
}

/** @param {string} url */
export function savedStatus(url) {
  return `Saved: ${url}. Relaunch to apply.`;
}

/** @param {string} url */
export function relaunchQuestion(url) {
  return `Saved NAS server URL: ${url}\n\nRelaunch Zavo Rader now to apply?`;
}
