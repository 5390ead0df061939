// Cold start of the desktop window: time from process start to the proxy's listening line and to
// the page's first paint (DevTools protocol), median of N runs, and the memory of the whole
// application after start. Baselines in the same go: the local proxy alone (listening line) and
// Chromium showing the same page from the same proxy (first paint).
//
//   node bench/startup.mjs [runs] [--screenshot FILE]
// Binaries from ZAVO_BIN_DIR (default build/release/bin); zavo-vaultsim from there serves the UI's
// data when present. --screenshot saves the last window, UI loaded, as a PNG.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { CdpSession, getJson } from '../tests/e2e/window/cdp.js';
import {
  binDir,
  lockPort1420,
  makeHome,
  repoRoot,
  startXvfb,
  waitFor,
  windowEnv,
  windowScreenshot,
} from '../tests/e2e/window/harness.js';

const args = process.argv.slice(2);
const shotAt = args.indexOf('--screenshot');
const screenshotFile = shotAt >= 0 ? path.resolve(args.splice(shotAt, 2)[1]) : undefined;
const runs = Number(args[0] ?? 10);
const uiDir = path.join(repoRoot, 'ui');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function startProcess(file, args, env) {
  const started = Date.now();
  const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  const listening = new Promise((resolve) => {
    child.stdout.setEncoding('utf8').on('data', (t) => {
      out += t;
      if (out.includes('local proxy on')) resolve(Date.now() - started);
    });
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return { child, started, listening, exited };
}

async function stop(proc) {
  proc.child.kill();
  await proc.exited;
}

// Milliseconds from `started` to the first paint of the page at `url`, through the DevTools port.
async function firstPaint(port, started, urlPrefix) {
  const target = await waitFor('the page', async () => {
    const list = await getJson(`http://127.0.0.1:${port}/json/list`);
    return list.find((t) => t.type === 'page' && t.url.startsWith(urlPrefix));
  }, 30000);
  const session = await CdpSession.connect(target.webSocketDebuggerUrl);
  const paint = await waitFor('the first paint', () =>
    session.evaluate(
      "(() => { const p = performance.getEntriesByName('first-paint')[0];" +
        ' return p ? performance.timeOrigin + p.startTime : 0; })()',
    ),
  30000);
  session.close();
  return paint - started;
}

// Resident (RSS) and proportional (PSS) memory of a process and all its descendants, in MiB.
function treeMemory(rootPid) {
  const children = new Map();
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const ppid = Number(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(pid));
    } catch {
      // gone
    }
  }
  let rss = 0;
  let pss = 0;
  let count = 0;
  const visit = (pid) => {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
      count++;
    } catch {
      // gone
    }
    for (const c of children.get(pid) ?? []) visit(c);
  };
  visit(rootPid);
  return { rss: rss / 1024, pss: pss / 1024, processes: count };
}

async function main() {
  const lock = await lockPort1420();
  const xvfb = await startXvfb();
  const vaultsimBin = path.join(binDir, 'zavo-vaultsim');
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zavo-bench-vault-'));
  let vault;
  let upstream = 'http://127.0.0.1:9';
  if (fs.existsSync(vaultsimBin)) {
    vault = spawn(vaultsimBin, ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--small-images'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let text = '';
    upstream = await new Promise((resolve) =>
      vault.stdout.setEncoding('utf8').on('data', (t) => {
        text += t;
        const m = /http:\/\/127\.0\.0\.1:\d+/.exec(text);
        if (m) resolve(m[0]);
      }),
    );
  }

  const result = { window: { listen: [], paint: [] }, proxy: { listen: [] }, chromium: { paint: [] } };
  let memory;
  try {
    for (let i = 0; i < runs; i++) {
      // The window, from a fresh home each time (no web cache).
      const home = makeHome();
      const env = windowEnv(home, xvfb.display, { ZAVO_UI_DIR: uiDir, ZAVO_SERVER_URL: upstream });
      const app = startProcess(path.join(binDir, 'zavo-rader'), [], env);
      result.window.listen.push(await app.listening);
      result.window.paint.push(await firstPaint(9333, app.started, 'http://127.0.0.1:1420/'));
      if (i === runs - 1) {
        await new Promise((r) => setTimeout(r, 1000));
        memory = treeMemory(app.child.pid);
        if (screenshotFile) {
          await new Promise((r) => setTimeout(r, 8000)); // let the library's first results and pictures arrive
          fs.mkdirSync(path.dirname(screenshotFile), { recursive: true });
          fs.writeFileSync(screenshotFile, await windowScreenshot(xvfb.display));
        }
      }
      await stop(app);
      home.remove();

      // Baselines: the proxy alone, then Chromium on the same page through it.
      const proxyEnv = { ...process.env, ZAVO_UI_DIR: uiDir, ZAVO_SERVER_URL: upstream };
      const proxy = startProcess(path.join(binDir, 'zavo-local-proxy'), [], proxyEnv);
      result.proxy.listen.push(await proxy.listening);
      const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zavo-bench-chromium-'));
      const chromium = startProcess(
        '/usr/bin/chromium',
        ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
          '--disable-component-update', '--disable-sync', '--remote-debugging-port=9334',
          `--user-data-dir=${profile}`, '--window-size=1400,900', 'http://127.0.0.1:1420/'],
        { ...process.env, DISPLAY: xvfb.display },
      );
      result.chromium.paint.push(await firstPaint(9334, chromium.started, 'http://127.0.0.1:1420/'));
      await stop(chromium);
      await stop(proxy);
      fs.rmSync(profile, { recursive: true, force: true });
    }
  } finally {
    vault?.kill();
    xvfb.stop();
    lock.release();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }

  const m = {
    windowListen: median(result.window.listen),
    proxyListen: median(result.proxy.listen),
    windowPaint: median(result.window.paint),
    chromiumPaint: median(result.chromium.paint),
  };
  console.log(JSON.stringify({ runs, ...m, memory, raw: result }, null, 1));
  console.log(`
| Measure (median of ${runs} cold starts) | zavo-rader | baseline | ratio |
|---|---|---|---|
| process start → listening line | ${m.windowListen} ms | ${m.proxyListen} ms (zavo-local-proxy alone) | ${(m.windowListen / m.proxyListen).toFixed(1)} |
| process start → first paint of the UI | ${m.windowPaint.toFixed(0)} ms | ${m.chromiumPaint.toFixed(0)} ms (Chromium on the same proxy) | ${(m.windowPaint / m.chromiumPaint).toFixed(2)} |
| memory of the whole application after start | RSS ${memory.rss.toFixed(0)} MiB, PSS ${memory.pss.toFixed(0)} MiB (${memory.processes} processes) | | |
`);
}

await main();
