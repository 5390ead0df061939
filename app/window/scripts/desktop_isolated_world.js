// The shell's side of window.zavoDesktop, in an isolated script world of the main frame: carries
// invocations, downloads, clipboard writes and the page's theme to the native bridge over the web
// channel, and replies back as DOM events. Page
// scripts cannot reach this world, so what it adds to each call is the document's own word: its
// token, the address it was loaded from, and whether a frame inside it could have made the call.
(() => {
  'use strict';
  const REQUEST = 'zavo-desktop:invoke';
  const REPLY = 'zavo-desktop:reply';
  const queued = [];
  let bridge = null;

  // This document's token: the window answers only the page it shows, and a reply addressed to
  // another document (the one before a navigation) is not for this one.
  const page = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
  // Taken before any page script runs; a later history change does not move it.
  const documentUrl = document.URL;

  // A frame of the page's own origin could call the page's window.zavoDesktop through `parent`,
  // and nothing inside the call tells who made it. The page shows no frames, so a document that
  // holds or has held one gets no command answered.
  let framed = false;
  const FRAMES = 'iframe, frame, object, embed';
  const holdsFrame = (node) => node instanceof Element && (node.matches(FRAMES) || !!node.querySelector(FRAMES));
  const note = (records) => {
    for (const record of records) {
      for (const node of record.addedNodes) if (holdsFrame(node)) framed = true;
    }
  };
  const watch = new MutationObserver(note);
  watch.observe(document, { childList: true, subtree: true });
  const isFramed = () => {
    note(watch.takeRecords());
    if (window.length > 0) framed = true;
    return framed;
  };

  const send = (call) => {
    if (call.kind === 'download') bridge.download(page, call.id, call.url, call.name, documentUrl, call.framed);
    else if (call.kind === 'copy') bridge.copyText(page, call.id, call.text, documentUrl, call.framed);
    else if (call.kind === 'theme') bridge.setTheme(page, call.id, call.theme, documentUrl, call.framed);
    else bridge.invoke(page, call.id, call.command, call.args, call.bytes, documentUrl, call.framed);
  };
  const post = (message) => {
    if (bridge) send(message);
    else queued.push(message);
  };

  new QWebChannel(qt.webChannelTransport, (channel) => {
    bridge = channel.objects.zavoBridge;
    bridge.replied.connect((to, id, ok, valueJson) => {
      if (to !== page) return;
      const detail = JSON.stringify({ id, ok, value: JSON.parse(valueJson) });
      document.dispatchEvent(new CustomEvent(REPLY, { detail }));
    });
    bridge.attach(page);
    queued.splice(0).forEach(send);
  });

  document.addEventListener(REQUEST, (event) => {
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!call || typeof call.id !== 'number') return;
    if (call.kind === 'download' && typeof call.url === 'string') {
      const name = typeof call.name === 'string' ? call.name : '';
      post({ kind: 'download', id: call.id, url: call.url, name, framed: isFramed() });
    } else if (call.kind === 'copy' && typeof call.text === 'string') {
      post({ kind: 'copy', id: call.id, text: call.text, framed: isFramed() });
    } else if (call.kind === 'theme' && typeof call.theme === 'string') {
      post({ kind: 'theme', id: call.id, theme: call.theme, framed: isFramed() });
    } else if (typeof call.command === 'string') {
      post({
        kind: 'invoke',
        id: call.id,
        command: call.command,
        args: typeof call.args === 'string' ? call.args : 'null',
        bytes: call.bytes === true,
        framed: isFramed(),
      });
    }
  });

  // A link with a download attribute saves its file through the window, as a browser's would:
  // the web engine itself accepts no download that the window did not start. The window shows
  // the progress and the outcome; nobody waits for a reply (id 0).
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const target = event.target instanceof Element ? event.target.closest('a[download]') : null;
    if (!target || !target.href) return;
    event.preventDefault();
    post({ kind: 'download', id: 0, url: target.href, name: target.getAttribute('download') || '', framed: isFramed() });
  });
})();
