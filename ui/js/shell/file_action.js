// Opening and revealing a vault file through the desktop client's command bridge: one command
// per press, a working label while it runs, and a short cool-down after it answered.

import { el } from '../core/dom.js';

export const COOL_DOWN_MS = 400;
/** Where the inspector overlay reports a missing bridge. */
export const OVERLAY_NO_DESKTOP = 'Desktop actions only work in the Zavo Rader app.';
/** Where the image record and the folder browser report it. */
export const RECORD_NO_DESKTOP = 'Desktop actions are only available in the Zavo Rader app.';

/**
 * @typedef {{invoke: (command: string, args?: Record<string, unknown>) => Promise<any>}} Bridge
 * @typedef {'open' | 'reveal'} FileActionKind
 */

/**
 * Runs file actions for one control.
 * @param {object} deps
 * @param {() => Bridge | null} deps.bridge the command interface, or null in a plain browser
 * @param {string} deps.noDesktopMessage
 * @param {(message: string) => void} deps.onError
 * @param {(working: boolean, kind: FileActionKind) => void} [deps.onWorking] shows or ends the working label
 * @param {(fn: () => void, ms: number) => unknown} [deps.setTimer]
 */
export function createFileAction({ bridge, noDesktopMessage, onError, onWorking = () => {}, setTimer = setTimeout }) {
  let working = false;
  /**
   * @param {FileActionKind} kind
   * @param {string} path
   * @returns {Promise<boolean>} false when the press was ignored or failed
   */
  return async function press(kind, path) {
    if (working) return false;
    working = true;
    onWorking(true, kind);
    let ok = false;
    try {
      const desktop = bridge();
      if (!desktop) throw new Error(noDesktopMessage);
      await desktop.invoke(kind === 'reveal' ? 'reveal_file' : 'open_file', { path });
      ok = true;
    } catch (err) {
      onError(errorText(err));
    }
    setTimer(() => {
      working = false;
      onWorking(false, kind);
    }, COOL_DOWN_MS);
    return ok;
  };
}

/**
 * The text of a command's failure: the bridge rejects with the command's message as a string.
 * @param {unknown} err
 */
export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === 'object' && 'message' in err) return String(/** @type {any} */ (err).message);
  return String(err);
}

/**
 * The working label of a control.
 * @param {FileActionKind} kind
 */
export function workingLabel(kind) {
  return kind === 'reveal' ? 'Revealing…' : 'Opening…';
}

/** The words for showing a file in its folder, as each platform's file manager says it. */
export const REVEAL_WORDS = Object.freeze({ mac: 'Reveal in Finder', windows: 'Show in Explorer', other: 'Show in Folder' });

/**
 * The label of the reveal action: the platform's own words when the page runs in the desktop
 * window, whose file manager it is; in a plain browser the desktop actions only explain that
 * they need the app, and keep the words the app has on a Mac. The platform is the bridge's when
 * it says one, else the browser's.
 * @param {Bridge | null} bridge
 * @param {{platform?: string, userAgentData?: {platform?: string}} | undefined} [nav]
 */
export function revealLabel(bridge, nav = globalThis.navigator) {
  if (!bridge) return REVEAL_WORDS.mac;
  const said = /** @type {any} */ (bridge).platform;
  const platform = String((typeof said === 'string' && said) || nav?.userAgentData?.platform || nav?.platform || '').toLowerCase();
  if (/mac|darwin/.test(platform)) return REVEAL_WORDS.mac;
  if (/win/.test(platform)) return REVEAL_WORDS.windows;
  return REVEAL_WORDS.other;
}

/**
 * Builds an "Open" / reveal pair for a file path; a second press of a control while
 * its first runs starts nothing.
 * @param {Document} doc
 * @param {object} deps
 * @param {string} deps.path
 * @param {boolean} deps.openDisabled
 * @param {() => Bridge | null} deps.bridge
 * @param {string} deps.noDesktopMessage
 * @param {(message: string) => void} deps.onError
 */
export function fileActionButtons(doc, { path, openDisabled, bridge, noDesktopMessage, onError }) {
  const open = el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Open', data: { fileAction: 'open' } });
  const labels = { open: 'Open', reveal: revealLabel(bridge()) };
  const reveal = el(doc, 'button', { type: 'button', className: 'button subtle', text: labels.reveal,
    data: { fileAction: 'reveal' } });
  open.disabled = !path || openDisabled;
  reveal.disabled = !path;
  // Each control has its own file action: a press is ignored only while the same control works.
  const pressFor = (/** @type {HTMLButtonElement} */ button) => createFileAction({
    bridge,
    noDesktopMessage,
    onError,
    onWorking(working, kind) {
      button.setAttribute('aria-busy', String(working));
      button.classList.toggle('working', working);
      if (working) {
        button.replaceChildren(el(doc, 'span', { className: 'spinner', attrs: { 'aria-hidden': 'true' } }), workingLabel(kind));
      } else {
        button.replaceChildren(labels[kind]);
      }
    },
  });
  const pressOpen = pressFor(open);
  const pressReveal = pressFor(reveal);
  open.addEventListener('click', () => { pressOpen('open', path); });
  reveal.addEventListener('click', () => { pressReveal('reveal', path); });
  return el(doc, 'div', { className: 'file-actions' }, open, reveal);
}
