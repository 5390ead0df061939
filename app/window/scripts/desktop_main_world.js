// window.zavoDesktop for the page's own scripts, in the main frame only. Invocations travel as DOM
// events to the shell's isolated script world, which holds the channel to the native side; the
// page never sees the channel itself.
(() => {
  'use strict';
  if (window.zavoDesktop) return;
  const REQUEST = 'zavo-desktop:invoke';
  const REPLY = 'zavo-desktop:reply';
  const pending = new Map();
  let nextId = 1;

  document.addEventListener(REPLY, (event) => {
    let reply;
    try {
      reply = JSON.parse(/** @type {CustomEvent} */ (event).detail);
    } catch {
      return;
    }
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.value);
    else waiting.reject(reply.value);
  });

  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

  /** Sends one call to the shell's world; resolves or rejects with its reply. */
  const call = (message) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent(REQUEST, { detail: JSON.stringify({ id, ...message }) }));
    });

  const zavoDesktop = Object.freeze({
    /** Invokes a native command; resolves with its JSON reply, rejects with its error string. */
    invoke(command, args) {
      const bytes = isBytes(args);
      let json = bytes ? 'null' : JSON.stringify(args === undefined ? {} : args);
      if (json === undefined) json = 'null';
      return call({ command: String(command), args: json, bytes });
    },
    /**
     * Saves the file at `url` (the page's own origin, a blob: or data: address) in the Downloads
     * folder; resolves with its path once complete, rejects with the reason it failed.
     */
    download(url, name) {
      return call({ kind: 'download', url: String(url), name: name === undefined ? '' : String(name) });
    },
    /** Puts text on the system clipboard. */
    copyText(text) {
      return call({ kind: 'copy', text: String(text) });
    },
    /** Tells the window the page's theme ('light' or 'dark'), which its own parts then follow. */
    setTheme(theme) {
      return call({ kind: 'theme', theme: String(theme) });
    },
  });
  Object.defineProperty(window, 'zavoDesktop', { value: zavoDesktop, enumerable: true });
})();
