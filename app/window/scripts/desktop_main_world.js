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

  const zavoDesktop = Object.freeze({
    /** Invokes a native command; resolves with its JSON reply, rejects with its error string. */
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        const bytes = isBytes(args);
        let json = bytes ? 'null' : JSON.stringify(args === undefined ? {} : args);
        if (json === undefined) json = 'null';
        pending.set(id, { resolve, reject });
        const detail = JSON.stringify({ id, command: String(command), args: json, bytes });
        document.dispatchEvent(new CustomEvent(REQUEST, { detail }));
      });
    },
  });
  Object.defineProperty(window, 'zavoDesktop', { value: zavoDesktop, enumerable: true });
})();
