// A 1 GiB delivery downloaded through the window (the page asks, the window saves it into the
// Downloads folder) against the same URL fetched by curl through the same local proxy into the
// same folder, alternating, in one go; with the window process's resident memory while it runs.
//
//   node bench/window_download.mjs [runs] [--mib N]
// Binaries from ZAVO_BIN_DIR (default build/release/bin). The vault server is a stand-in that
// streams N MiB (default 1024) of random-looking bytes, generated as it goes.
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  connectPage,
  lockPort1420,
  makeHome,
  startWindow,
  startXvfb,
  waitFor,
  windowEnv,
} from '../tests/e2e/window/harness.js';

const run = promisify(execFile);
const args = process.argv.slice(2);
const mibAt = args.indexOf('--mib');
const mib = mibAt >= 0 ? Number(args.splice(mibAt, 2)[1]) : 1024;
const runs = Number(args[0] ?? 3);
const bytes = mib * 1024 * 1024;
const block = crypto.randomBytes(1024 * 1024);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Streams `bytes` in 1 MiB blocks, waiting for the socket to drain: the server holds one block.
const server = http.createServer((req, res) => {
  if (req.url === '/healthz') return res.end('bench');
  res.writeHead(200, {
    'content-type': 'application/zip',
    'content-length': String(bytes),
    'content-disposition': 'attachment; filename="delivery-bench.zip"',
  });
  let sent = 0;
  const more = () => {
    while (sent < bytes) {
      sent += block.length;
      if (!res.write(block)) return res.once('drain', more);
    }
    res.end();
  };
  more();
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

const lock = await lockPort1420();
const xvfb = await startXvfb();
const home = makeHome();
const downloads = path.join(home.dir, 'Downloads');
fs.mkdirSync(downloads, { recursive: true });
const app = startWindow(windowEnv(home, xvfb.display, {
  ZAVO_UI_DIR: path.join(import.meta.dirname, '../tests/e2e/window/page'),
  ZAVO_SERVER_URL: `http://127.0.0.1:${server.address().port}`,
}));
const url = 'http://127.0.0.1:1420/api/exports/download?id=bench';
try {
  await waitFor('the listening line', () => app.stdout.includes('local proxy on'));
  const page = await connectPage();
  await waitFor('the page', () => page.evaluate("document.readyState === 'complete' && !!window.zavoDesktop"));

  const clear = () => {
    for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f));
  };
  const curlRun = async () => {
    const target = path.join(downloads, 'curl.zip');
    const { stdout } = await run('curl', ['-sS', '-o', target, '-w', '%{time_total} %{size_download}', url]);
    const [seconds, size] = stdout.split(' ').map(Number);
    if (size !== bytes) throw new Error(`curl got ${size} bytes`);
    clear();
    return seconds;
  };
  const windowRun = async () => {
    const before = rssKiB(app.child.pid);
    let peak = before;
    const sampler = setInterval(() => (peak = Math.max(peak, rssKiB(app.child.pid))), 100);
    const started = process.hrtime.bigint();
    const saved = await page.evaluate("zavoDesktop.download('/api/exports/download?id=bench')");
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    clearInterval(sampler);
    if (fs.statSync(saved).size !== bytes) throw new Error(`the window saved ${fs.statSync(saved).size} bytes`);
    clear();
    return { seconds, growthMiB: (peak - before) / 1024 };
  };

  await curlRun(); // warm-up of both paths
  await windowRun();
  const curl = [];
  const win = [];
  for (let i = 0; i < runs; i++) {
    curl.push(await curlRun());
    win.push(await windowRun());
  }
  const rate = (s) => mib / s;
  const curlRate = rate(median(curl));
  const windowRate = rate(median(win.map((w) => w.seconds)));
  console.log(`${mib} MiB, ${runs} alternating runs each (medians)`);
  console.log(`curl through the proxy: ${curlRate.toFixed(0)} MiB/s  (${curl.map((s) => s.toFixed(2)).join(', ')} s)`);
  console.log(`window:                 ${windowRate.toFixed(0)} MiB/s  (${win.map((w) => w.seconds.toFixed(2)).join(', ')} s)`);
  console.log(`window / curl: ${(windowRate / curlRate).toFixed(2)}`);
  console.log(`window RSS growth while downloading (peak over start, MiB): ${win.map((w) => w.growthMiB.toFixed(1)).join(', ')}`);
  page.close();
} finally {
  app.child.kill();
  xvfb.stop();
  server.close();
  home.remove();
  lock.release();
}
