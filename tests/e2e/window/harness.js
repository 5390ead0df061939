// Runs the real zavo-rader window for the tests: its own Xvfb display, a temporary home, a fake
// vault server, the port-1420 lock, and helpers to reach the page (DevTools protocol) and the
// window (xdotool, xwd).
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import zlib from 'node:zlib';
import { CdpSession, getJson } from './cdp.js';

const run = promisify(execFile);
export const repoRoot = path.resolve(import.meta.dirname, '../../..');
export const binDir = process.env.ZAVO_BIN_DIR ?? path.join(repoRoot, 'build/release/bin');
export const devtoolsPort = 9333;

/** Polls `check` until it returns a truthy value; fails after `limitMs`. */
export async function waitFor(what, check, limitMs = 20000) {
  const deadline = Date.now() + limitMs;
  let lastError;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (err) {
      lastError = err;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Resolves like `promise`, or fails after `limitMs`. */
export function within(promise, what, limitMs = 20000) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), limitMs);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/** True once nothing accepts connections on 127.0.0.1:`port`. */
export function portIsFree(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(false);
    });
    socket.once('error', () => resolve(true));
  });
}

/** Holds the machine-wide lock of port 1420 until release() (or until this process ends). */
export async function lockPort1420() {
  const child = spawn('flock', ['/tmp/zavo-port-1420.lock', 'sh', '-c', 'echo locked; exec cat'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  await new Promise((resolve, reject) => {
    child.stdout.once('data', resolve);
    child.once('exit', () => reject(new Error('flock ended')));
  });
  return { release: () => child.stdin.end() };
}

/** Starts Xvfb on a free display; resolves with {display, stop}. */
export async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.once('exit', () => reject(new Error('Xvfb ended')));
  });
  return { display: `:${number}`, stop: () => xvfb.kill() };
}

/** A stand-in vault server: answers /healthz with its own name, and serves one HTML page. */
export async function startFakeVault(name) {
  const server = http.createServer((req, res) => {
    if (req.url === '/healthz') {
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end(name);
    } else {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(`<!doctype html><title>${name}</title><p>${name}</p>`);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

/** A temporary home with the XDG folders, a NAS mount tree and a recording xdg-open. */
export function makeHome() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zavo-window-'));
  for (const sub of ['config', 'data', 'cache', 'runtime', 'bin', 'records', 'mount/Projects']) {
    fs.mkdirSync(path.join(dir, sub), { recursive: true, mode: 0o700 });
  }
  fs.writeFileSync(path.join(dir, 'mount/Projects/hero.psd'), 'psd');
  fs.writeFileSync(
    path.join(dir, 'bin/xdg-open'),
    `#!/bin/sh\nprintf '%s\\n' "$@" > '${dir}/records/'$$.part && mv '${dir}/records/'$$.part '${dir}/records/'$$\n`,
    { mode: 0o755 },
  );
  return {
    dir,
    configFile: path.join(dir, 'config/com.zavo.vault/server.url'),
    mount: fs.realpathSync(path.join(dir, 'mount')),
    records: () =>
      fs
        .readdirSync(path.join(dir, 'records'))
        .filter((f) => !f.endsWith('.part'))
        .map((f) => fs.readFileSync(path.join(dir, 'records', f), 'utf8').trim().split('\n')),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

/** The environment of a window under test; only the tests enable remote debugging. */
export function windowEnv(home, display, extra = {}) {
  const env = { ...process.env };
  // Nothing of the caller's own session reaches the window: no server URL, bus or X authority.
  delete env.ZAVO_SERVER_URL;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.XAUTHORITY;
  Object.assign(env, {
    HOME: home.dir,
    XDG_CONFIG_HOME: path.join(home.dir, 'config'),
    XDG_DATA_HOME: path.join(home.dir, 'data'),
    XDG_CACHE_HOME: path.join(home.dir, 'cache'),
    XDG_RUNTIME_DIR: path.join(home.dir, 'runtime'),
    DISPLAY: display,
    PATH: `${path.join(home.dir, 'bin')}:${process.env.PATH}`,
    ZAVO_NAS_PATH_PREFIX: '/share/Art',
    ZAVO_NAS_MOUNT_PREFIX: home.mount,
    QTWEBENGINE_REMOTE_DEBUGGING: String(devtoolsPort),
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    ...extra,
  });
  for (const [k, v] of Object.entries(extra)) if (v === undefined) delete env[k];
  return env;
}

/** Standard error as the application writes it, without the web engine's line about the remote
 * debugging that only the tests turn on. */
export const ownStderr = (stderr) => stderr.replace(/\n?DevTools listening on ws:\S+\n/g, '');

/** Starts zavo-rader; collects its standard output and remembers its exit. */
export function startWindow(env) {
  const child = spawn(path.join(binDir, 'zavo-rader'), [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const app = { child, stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8').on('data', (t) => (app.stdout += t));
  child.stderr.setEncoding('utf8').on('data', (t) => (app.stderr += t));
  app.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return app;
}

/**
 * Starts zavo-rader under a subreaper (reaper.py), so that the exit of every instance a relaunch
 * starts can be seen: `exitOf(pid)` resolves with its {code, signal}. Standard output and error
 * collect what all instances write.
 */
export function startReapedWindow(env) {
  const child = spawn('python3', [path.join(import.meta.dirname, 'reaper.py'), path.join(binDir, 'zavo-rader')], {
    env,
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
  });
  const exits = new Map();
  const waiting = new Map();
  const app = { child, stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8').on('data', (t) => (app.stdout += t));
  child.stderr.setEncoding('utf8').on('data', (t) => (app.stderr += t));
  let lines = '';
  child.stdio[3].setEncoding('utf8').on('data', (chunk) => {
    lines += chunk;
    for (let end = lines.indexOf('\n'); end >= 0; end = lines.indexOf('\n')) {
      const { pid, code, signal } = JSON.parse(lines.slice(0, end));
      lines = lines.slice(end + 1);
      exits.set(pid, { code, signal });
      waiting.get(pid)?.({ code, signal });
    }
  });
  app.exitOf = (pid) =>
    exits.has(pid) ? Promise.resolve(exits.get(pid)) : new Promise((resolve) => waiting.set(pid, resolve));
  app.ended = new Promise((resolve) => child.once('exit', resolve));
  return app;
}

/** The DevTools targets of the running window. */
export const getJsonList = () => getJson(`http://127.0.0.1:${devtoolsPort}/json/list`);

/** Connects to the page target of the window once it shows `urlPrefix`. */
export async function connectPage(urlPrefix = 'http://127.0.0.1:1420/') {
  const target = await waitFor('the page target', async () => {
    const list = await getJson(`http://127.0.0.1:${devtoolsPort}/json/list`);
    return list.find((t) => t.type === 'page' && t.url.startsWith(urlPrefix));
  });
  return CdpSession.connect(target.webSocketDebuggerUrl);
}

/** Runs xdotool on the test's display. */
export async function xdotool(display, ...args) {
  const { stdout } = await run('xdotool', args, { env: { ...process.env, DISPLAY: display } });
  return stdout.trim();
}

/** Window ids whose title matches the regular expression `name`. */
export async function findWindows(display, name) {
  try {
    return (await xdotool(display, 'search', '--onlyvisible', '--name', name)).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/** Gives the main window the keyboard focus and presses `keys` (xdotool syntax). */
export async function pressKeys(display, keys) {
  const [id] = await waitFor('the main window', () => findWindows(display, '^Zavo Rader$').then((w) => w.length && w));
  await xdotool(display, 'windowfocus', '--sync', id);
  await xdotool(display, 'key', '--clearmodifiers', keys);
}

/** Popup windows of the application on show (menus): the ones that bypass the window manager. */
export async function visiblePopups(display) {
  let ids;
  try {
    ids = (await xdotool(display, 'search', '--onlyvisible', '--class', '^zavo-rader$')).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
  const popups = [];
  for (const id of ids) {
    const { stdout } = await run('xwininfo', ['-id', id], { env: { ...process.env, DISPLAY: display } });
    if (/Override Redirect State: yes/.test(stdout)) popups.push(id);
  }
  return popups;
}

/**
 * Right-clicks the element that `expression` gives in the page of the main window (its centre,
 * or `below` CSS pixels under its bottom edge).
 */
export async function rightClick(display, page, expression, { below } = {}) {
  const [id] = await findWindows(display, '^Zavo Rader$');
  const box = await page.evaluate(`(() => {
    const r = (${expression}).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, bottom: r.bottom, innerHeight };
  })()`);
  const out = await xdotool(display, 'getwindowgeometry', '--shell', id);
  const height = Number(/HEIGHT=(\d+)/.exec(out)[1]);
  // The page fills the window below the menu bar (no download strip here).
  const top = height - box.innerHeight;
  const y = below === undefined ? box.y : box.bottom + below;
  await xdotool(display, 'windowfocus', '--sync', id);
  await xdotool(display, 'mousemove', '--window', id, String(Math.round(box.x)), String(Math.round(top + y)), 'click', '3');
}

/** The main window's pixels as X shows them, menu bar included: {width, height, rgb}. */
export async function windowPixels(display) {
  const [id] = await findWindows(display, '^Zavo Rader$');
  const { stdout } = await run('xwd', ['-silent', '-id', id], {
    env: { ...process.env, DISPLAY: display },
    encoding: 'buffer',
    maxBuffer: 64 * 1024 * 1024,
  });
  return xwdPixels(stdout);
}

/** PNG of the main window as X shows it, menu bar included (xwd, decoded here). */
export async function windowScreenshot(display) {
  return pixelsToPng(await windowPixels(display));
}

// XWD (ZPixmap, 32 bits per pixel, as Xvfb's 24-bit screen gives it) to packed RGB.
function xwdPixels(xwd) {
  const headerSize = xwd.readUInt32BE(0);
  const width = xwd.readUInt32BE(16);
  const height = xwd.readUInt32BE(20);
  const byteOrder = xwd.readUInt32BE(28);
  const bitsPerPixel = xwd.readUInt32BE(44);
  const bytesPerLine = xwd.readUInt32BE(48);
  const colormapEntries = xwd.readUInt32BE(76);
  if (bitsPerPixel !== 32) throw new Error(`unexpected ${bitsPerPixel} bits per pixel`);
  const data = xwd.subarray(headerSize + colormapEntries * 12);
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const p = y * bytesPerLine + x * 4;
      const pixel = byteOrder === 0 ? data.readUInt32LE(p) : data.readUInt32BE(p);
      const o = (y * width + x) * 3;
      rgb[o] = (pixel >> 16) & 0xff;
      rgb[o + 1] = (pixel >> 8) & 0xff;
      rgb[o + 2] = pixel & 0xff;
    }
  }
  return { width, height, rgb };
}

function pixelsToPng({ width, height, rgb }) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0;
    rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  const chunk = (type, body) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(body.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type), body])));
    return Buffer.concat([len, Buffer.from(type), body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2; // truecolour RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function crc32(buf) {
  let c = ~0;
  for (const byte of buf) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

/** Processes running `binary` with HOME set to `home` (the relaunched instance is not our child). */
export function findInstances(binary, homeDir) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) !== binary) continue;
      const env = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (env.includes(`HOME=${homeDir}`)) found.push(Number(pid));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}
