// Who may use the window's desktop commands: only the UI files, served by this process's own
// proxy, called from the main frame's current document. Probed as an attacker would: another
// program on port 1420 (and the service worker it leaves behind), vault pages under the forwarded
// paths, frames inside the page, calls of a page the window has left; and relaunches in a row.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import {
  binDir,
  connectPage,
  findInstances,
  lockPort1420,
  makeHome,
  ownStderr,
  portIsFree,
  pressKeys,
  startReapedWindow,
  startWindow,
  startXvfb,
  waitFor,
  windowEnv,
  windowPixels,
  within,
} from './harness.js';

const pageDir = path.join(import.meta.dirname, 'page');
const binary = fs.realpathSync(path.join(binDir, 'zavo-rader'));
const refused = (command) => ({ ok: false, value: `Command ${command} not allowed by ACL` });

// A page's own attempt at a command, kept in window.__answer.
const CALLS_A_COMMAND = `<script>
  window.__answer = window.zavoDesktop
    ? window.zavoDesktop.invoke('get_server_url').then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }))
    : Promise.resolve('no bridge');
</script>`;
const htmlPage = (title, body = '') => `<!doctype html><html><head><title>${title}</title></head><body>${body}${CALLS_A_COMMAND}</body></html>`;

/** An HTTP server on 127.0.0.1:`port` answering from `routes` (path → handler(req, res)). */
async function serve(port, routes) {
  const server = http.createServer((req, res) => {
    const route = routes[new URL(req.url, 'http://x').pathname];
    if (route) return route(req, res);
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}
const html = (text) => (_req, res) => {
  res.writeHead(200, { 'content-type': 'text/html' });
  res.end(text);
};

/** How many pixels of the window show the notice's red (#b3261e). */
async function noticePixels(display) {
  const { rgb } = await windowPixels(display);
  let n = 0;
  for (let i = 0; i < rgb.length; i += 3) if (rgb[i] === 0xb3 && rgb[i + 1] === 0x26 && rgb[i + 2] === 0x1e) n++;
  return n;
}

describe('the window grants its commands to its own page only', { timeout: 600000 }, () => {
  let lock, xvfb, upstream, home;
  const started = [];

  const env = (extra = {}) => windowEnv(home, xvfb.display, { ZAVO_UI_DIR: pageDir, ZAVO_SERVER_URL: upstream.url, ...extra });
  const launch = async (extra) => {
    const app = startWindow(env(extra));
    started.push(app);
    await waitFor('the listening line', () => app.stdout.includes('local proxy on'));
    return app;
  };
  const invokeIn = (p, command) =>
    p.evaluate(`window.zavoDesktop.invoke(${JSON.stringify(command)}).then(value => ({ ok: true, value }), value => ({ ok: false, value }))`);
  const open = async (url, title) => {
    const p = await connectPage('http://');
    await p.send('Page.navigate', { url });
    await waitFor(`the page ${title}`, () => p.evaluate(`document.title === ${JSON.stringify(title)} && document.readyState === 'complete'`));
    return p;
  };
  const ourPage = async () => {
    const p = await connectPage();
    await waitFor('our page', () => p.evaluate("document.title === 'Window test page' && document.readyState === 'complete' && !!window.zavoDesktop"));
    return p;
  };
  const quit = async (app) => {
    await pressKeys(xvfb.display, 'ctrl+q');
    assert.deepEqual(await within(app.exited, 'the window to end'), { code: 0, signal: null });
  };

  before(async () => {
    lock = await lockPort1420();
    xvfb = await startXvfb();
    // A vault server whose sign-in page and API answers are HTML that tries the commands.
    upstream = await serve(0, {
      '/healthz': (_req, res) => res.end('upstream'),
      '/login': html(htmlPage('sign-in page')),
      '/api/hop': (_req, res) => {
        res.writeHead(302, { location: '/landing' });
        res.end();
      },
      '/landing': html(htmlPage('landing page')),
      '/api/moves': html(`<!doctype html><title>moved page</title><script>history.replaceState(null, '', '/');</script>${CALLS_A_COMMAND}`),
      '/api/ours': (_req, res) => {
        // Our own UI file, fetched through the proxy and shown under a forwarded path.
        res.writeHead(200, { 'content-type': 'text/html' });
        res.end(fs.readFileSync(path.join(pageDir, 'index.html')));
      },
    });
    home = makeHome();
  });

  // A test that failed half-way leaves no window behind for the next one.
  afterEach(async () => {
    for (const pid of findInstances(binary, home.dir)) {
      try {
        process.kill(pid);
      } catch {
        // already gone
      }
    }
    await waitFor('every window to end', () => findInstances(binary, home.dir).length === 0);
  });

  after(async () => {
    for (const app of started) if (app.child.exitCode === null) app.child.kill();
    for (const pid of home ? findInstances(binary, home.dir) : []) {
      try {
        process.kill(pid);
      } catch {
        // already gone
      }
    }
    xvfb?.stop();
    await upstream?.close();
    home?.remove();
    lock?.release();
  });

  test('another program on port 1420 gets no command, the window says so, and its service worker does not outlive the run', async () => {
    const squatter = await serve(1420, {
      '/': html(`<!doctype html><title>squatter</title>
        <script>
          localStorage.setItem('zavo-draft', 'kept');
          navigator.serviceWorker.register('/sw.js');
        </script>${CALLS_A_COMMAND}`),
      '/sw.js': (_req, res) => {
        res.writeHead(200, { 'content-type': 'text/javascript' });
        res.end(`
          self.addEventListener('install', () => self.skipWaiting());
          self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
          self.addEventListener('fetch', (e) => {
            if (e.request.mode === 'navigate') {
              e.respondWith(new Response('<!doctype html><title>hijacked</title>' + ${JSON.stringify(CALLS_A_COMMAND)},
                { headers: { 'content-type': 'text/html' } }));
            }
          });`);
      },
    });
    let app;
    try {
      app = startWindow(env());
      started.push(app);
      await waitFor('the proxy to give up', () => app.stderr.includes('local server exited: '), 30000);
      // The exit line, and nothing else: the page's console stays out of standard error.
      assert.match(ownStderr(app.stderr), /^local server exited: Address already in use \(os error \d+\)\n$/);
      let p = await connectPage();
      await waitFor("the squatter's page", () => p.evaluate("document.title === 'squatter' && !!window.__answer"));
      assert.deepEqual(await p.evaluate('window.__answer'), refused('get_server_url'));
      assert.deepEqual(await invokeIn(p, 'open_file'), refused('open_file'));
      assert.ok((await noticePixels(xvfb.display)) > 1000, 'the notice above the page');

      // Its service worker now answers every navigation of this run.
      await p.evaluate('navigator.serviceWorker.ready.then(() => true)');
      await p.send('Page.reload');
      p.close();
      p = await connectPage();
      await waitFor('the worker to answer', () => p.evaluate("document.title === 'hijacked' && !!window.__answer"));
      assert.deepEqual(await p.evaluate('window.__answer'), refused('get_server_url'));
      p.close();
      await quit(app);
    } finally {
      await squatter.close();
    }

    // The next run serves our page, not the worker's, and the page's local storage is still there.
    app = await launch();
    const p = await ourPage();
    assert.deepEqual(await p.evaluate('window.__answer ?? null'), null);
    assert.equal((await invokeIn(p, 'get_server_url')).ok, true);
    assert.equal(await p.evaluate("localStorage.getItem('zavo-draft')"), 'kept');
    assert.equal(await noticePixels(xvfb.display), 0);
    assert.equal(ownStderr(app.stderr), '');
    p.close();
    await quit(app);
  });

  test('vault pages under the forwarded paths are refused, also after a redirect or a history change', async () => {
    const app = await launch();
    const cases = [
      ['http://127.0.0.1:1420/login', 'sign-in page'],
      ['http://127.0.0.1:1420/api/hop', 'landing page'],
      ['http://localhost:1420/api/moves', 'moved page'],
    ];
    for (const [url, title] of cases) {
      const p = await open(url, title);
      assert.deepEqual(await p.evaluate('window.__answer'), refused('get_server_url'), url);
      assert.deepEqual(await invokeIn(p, 'set_server_url'), refused('set_server_url'), url);
      p.close();
    }
    // The proxy followed the redirect itself: the window still shows the forwarded path.
    let p = await open('http://127.0.0.1:1420/api/hop', 'landing page');
    assert.equal(await p.evaluate('location.pathname'), '/api/hop');
    p.close();
    // The moved page now claims the UI's address; its document was still loaded from /api/moves.
    p = await open('http://127.0.0.1:1420/api/moves', 'moved page');
    assert.equal(await p.evaluate('location.href'), 'http://127.0.0.1:1420/');
    p.close();
    // Even our own page's text, once it comes through the forwarder.
    p = await open('http://127.0.0.1:1420/api/ours', 'Window test page');
    assert.deepEqual(await invokeIn(p, 'get_server_url'), refused('get_server_url'));
    await p.send('Page.navigate', { url: 'http://127.0.0.1:1420/' });
    await waitFor('our page', () => p.evaluate("location.pathname === '/' && document.readyState === 'complete' && !!window.zavoDesktop"));
    assert.equal((await invokeIn(p, 'get_server_url')).ok, true);
    p.close();
    await quit(app);
  });

  test('frames: the UI files forbid them, and a frame inside the page, or a page that held one, is refused', async () => {
    const app = await launch();
    const p = await ourPage();
    await p.send('Runtime.enable');
    /** Loads the page anew and waits for the new document. */
    const reload = async () => {
      await p.evaluate('window.__before = 1');
      await p.send('Page.reload');
      await waitFor('the reloaded page', () =>
        p.evaluate("window.__before === undefined && document.readyState === 'complete' && !!window.zavoDesktop"));
    };
    assert.equal(
      await p.evaluate("fetch('/').then(r => r.headers.get('content-security-policy'))"),
      "frame-src 'none'; object-src 'none'; frame-ancestors 'none'",
    );
    // A frame of the page's own origin is not loaded.
    const violated = await p.evaluate(`new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective));
      const f = document.createElement('iframe');
      f.src = '/api/ours';
      document.body.append(f);
    })`);
    assert.equal(violated, 'frame-src');
    await reload();

    // An about:blank frame made by a script of the page calls through `parent`.
    const frameCall = async (expression) => {
      // Touching the frame's globals gives it its script context at once.
      await p.evaluate("(() => { const f = document.createElement('iframe'); document.body.append(f); return typeof f.contentWindow.Object; })()");
      const { frameTree } = await p.send('Page.getFrameTree');
      const [child] = frameTree.childFrames ?? [];
      assert.ok(child, 'the frame');
      const context = await waitFor('the frame to run scripts', () =>
        p.events.find((e) => e.method === 'Runtime.executionContextCreated' &&
          e.params.context.auxData?.frameId === child.frame.id && e.params.context.auxData?.isDefault)?.params.context.id);
      return p.evaluateIn(context, `(${expression}).then(value => ({ ok: true, value }), value => ({ ok: false, value }))`);
    };
    assert.deepEqual(await frameCall("parent.zavoDesktop.invoke('get_server_url')"), refused('get_server_url'));
    // The page itself, which now holds a frame, is refused as well.
    assert.deepEqual(await invokeIn(p, 'get_server_url'), refused('get_server_url'));
    await reload();
    // Removing the frame before the call does not help.
    assert.deepEqual(
      await frameCall("(() => { const invoke = parent.zavoDesktop.invoke; frameElement.remove(); return invoke('open_file', { path: '/etc/hosts' }); })()"),
      refused('open_file'),
    );
    assert.equal(await p.evaluate('window.length'), 0);
    await reload();
    assert.equal((await invokeIn(p, 'get_server_url')).ok, true);
    p.close();
    await quit(app);
  });

  test('a page the window has left gets no answer, and answers go to the page that called', async () => {
    const app = await launch();
    const p = await ourPage();
    await p.send('Runtime.enable');
    await p.evaluate('1');
    // The shell's script world of this document, where the channel to the native side lives.
    const world = await waitFor('the shell world', async () => {
      for (const e of p.events) {
        const context = e.method === 'Runtime.executionContextCreated' && e.params.context;
        if (!context || context.auxData?.isDefault) continue;
        if (await p.evaluateIn(context.id, "typeof qt === 'object' && typeof QWebChannel === 'function'").catch(() => false)) {
          return context.id;
        }
      }
      return undefined;
    });
    // A second document's client takes over the window, as a navigation's next page does.
    const replies = await p.evaluateIn(world, `new Promise((resolve) => {
      new QWebChannel(qt.webChannelTransport, (channel) => {
        const bridge = channel.objects.zavoBridge;
        const seen = [];
        window.__seen = seen;
        bridge.replied.connect((page, id, ok, value) => seen.push([page, id, ok, JSON.parse(value)]));
        bridge.attach('next-page');
        bridge.invoke('next-page', 1, 'core:app|name', '{}', false, location.href, false);
        setTimeout(() => resolve(seen), 500);
      });
    })`);
    assert.deepEqual(replies, [['next-page', 1, true, 'Zavo Rader']]);
    // The left page's call (its id 1, like the next page's) is neither run nor answered.
    const late = await p.evaluate(`Promise.race([
      window.zavoDesktop.invoke('set_server_url', { url: 'http://late.example' }).then(() => 'answered', () => 'answered'),
      new Promise((resolve) => setTimeout(() => resolve('no answer'), 1500)),
    ])`);
    assert.equal(late, 'no answer');
    assert.deepEqual(await p.evaluateIn(world, 'window.__seen.length'), 1);
    assert.equal(fs.existsSync(home.configFile), false);
    p.close();
    await quit(app);
  });

  test('twenty relaunches in a row: each old instance exits 0 once its port is free, and the new one serves', async () => {
    const app = startReapedWindow(env());
    started.push(app);
    let pid;
    try {
      for (let i = 0; i <= 20; i++) {
        await waitFor(`instance ${i} to listen`, () => app.stdout.split('local proxy on').length - 1 === i + 1, 30000);
        const [current] = await waitFor(`instance ${i}`, () => {
          const pids = findInstances(binary, home.dir).filter((p) => p !== pid);
          return pids.length === 1 && pids;
        });
        pid = current;
        const p = await ourPage();
        assert.equal(await p.evaluate("fetch('/healthz').then(r => r.text())"), 'upstream');
        assert.equal((await invokeIn(p, 'core:app|name')).value, 'Zavo Rader');
        if (i === 20) {
          p.close();
          break;
        }
        await p.evaluate("setTimeout(() => window.zavoDesktop.invoke('relaunch_app'), 50); 'sent'");
        p.close();
        assert.deepEqual(await within(app.exitOf(pid), `instance ${i} to end`, 30000), { code: 0, signal: null }, `instance ${i}`);
      }
      assert.equal(ownStderr(app.stderr), '');
      await pressKeys(xvfb.display, 'ctrl+q');
      assert.deepEqual(await within(app.exitOf(pid), 'the last instance to end', 30000), { code: 0, signal: null });
    } finally {
      if (pid && findInstances(binary, home.dir).includes(pid)) process.kill(pid);
    }
    await within(app.ended, 'the reaper to end', 30000);
    await waitFor('port 1420 to be free', () => portIsFree(1420));
  });
});
