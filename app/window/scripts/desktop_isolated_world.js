// The shell's side of window.zavoDesktop, in an isolated script world of the main frame: carries
// invocations to the native bridge over the web channel, and replies back as DOM events.
(() => {
  'use strict';
  const REQUEST = 'zavo-desktop:invoke';
  const REPLY = 'zavo-desktop:reply';
  const queued = [];
  let bridge = null;

  const send = (call) => bridge.invoke(call.id, call.command, call.args, call.bytes);

  new QWebChannel(qt.webChannelTransport, (channel) => {
    bridge = channel.objects.zavoBridge;
    bridge.replied.connect((id, ok, valueJson) => {
      const detail = JSON.stringify({ id, ok, value: JSON.parse(valueJson) });
      document.dispatchEvent(new CustomEvent(REPLY, { detail }));
    });
    queued.splice(0).forEach(send);
  });

  document.addEventListener(REQUEST, (event) => {
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!call || typeof call.id !== 'number' || typeof call.command !== 'string') return;
    const message = {
      id: call.id,
      command: call.command,
      args: typeof call.args === 'string' ? call.args : 'null',
      bytes: call.bytes === true,
    };
    if (bridge) send(message);
    else queued.push(message);
  });
})();
