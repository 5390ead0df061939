// Starts the development vault server and the local proxy on free loopback ports, and a
// Chromium page pointed at the proxy, for the library page's browser tests. A test file (or
// `describe` block) takes its own with `useStack()`; the rest are helpers its tests share.

import { spawn } from 'node:child_process';
import { mkdtemp, rm, readFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const binDir = process.env.ZAVO_BIN_DIR || path.join(repo, 'build/release/bin');
// Another copy of the page can be tested (for instance an older one, to see a test fail on it).
const uiDir = process.env.ZAVO_E2E_UI_DIR || path.join(repo, 'ui');

/** A free loopback port (the kernel picks it; the proxy takes it right after). */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
      server.close(() => resolve(port));
    });
  });
}

/**
 * Starts a program and waits for the line that says where it listens.
 * @param {{cwd?: string, waitMs?: number}} [options]
 */
export function startProgram(file, args, env, pattern, { cwd, waitMs = 20000 } = {}) {
  const child = spawn(file, args, { cwd, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${path.basename(file)} did not start:\n${output}`));
    }, waitMs);
    const onData = (chunk) => {
      output += chunk;
      const match = pattern.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve({ child, url: match[1] });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      const message = `${path.basename(file)} exited (${code ?? signal}):\n${output}`;
      // A server that dies under a test says why on the test's error stream.
      if (!child.stopping) process.stderr.write(`${message}\n`);
      reject(new Error(message));
    });
  });
}

/**
 * @typedef {{records?: number, studio?: boolean, env?: Record<string, string>, waitMs?: number,
 *   viewport?: {width: number, height: number}}} StackOptions `env`: more variables for the vault
 *   server (for instance ZAVO_BROWSE_ROOTS); `waitMs` bounds the server's start, which seeds the
 *   library first (longer for benchmarks' large ones); `viewport`: the page size of `useStack`'s `open`
 */

/**
 * The vault server on a temporary data directory, with the local proxy in front of it.
 * @param {StackOptions} [options]
 */
export async function startStack({ records = 300, studio = false, env: serverEnv = {}, waitMs = 20000 } = {}) {
  const dataDir = await mkdtemp(path.join(tmpdir(), 'zavo-ui-e2e-'));
  const args = ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--test-control', '--small-images', '--lazy-images',
    '--records', String(records)];
  const env = { ...serverEnv };
  if (studio) {
    args.push('--studio');
    env.ZAVO_VAULTSIM_SECRET = 'e2e-secret-not-for-use';
  }
  // The page's origin is the proxy's, which the vault server accepts only when told.
  const port = await freePort();
  args.push('--allow-origin', `http://127.0.0.1:${port}`);
  const vault = await startProgram(path.join(binDir, 'zavo-vaultsim'), args, env, /listening on (http:\/\/\S+)/, { waitMs });
  let proxy;
  try {
    proxy = await startProgram(path.join(binDir, 'zavo-local-proxy'), [], {
      ZAVO_SERVER_URL: vault.url, ZAVO_UI_DIR: uiDir, ZAVO_LOCAL_PROXY_PORT: String(port),
    }, /local proxy on (http:\/\/\S+)/);
  } catch (err) {
    vault.child.kill();
    throw err;
  }

  /** A request to the vault server's test control API. */
  async function control(name, body) {
    const response = await fetch(`${vault.url}/__control/${name}`, body === undefined ? {} : {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    });
    return response.json();
  }

  return {
    vaultUrl: vault.url,
    url: proxy.url.replace(/\/?$/, '/'),
    control,
    async stop() {
      for (const { child } of [proxy, vault]) {
        if (child.exitCode === null && child.signalCode === null) {
          child.stopping = true;
          child.kill('SIGTERM');
          await new Promise((resolve) => child.once('exit', resolve));
        }
      }
      await rm(dataDir, { recursive: true, force: true });
    },
  };
}

/**
 * The stack and a Chromium for the tests of one file (or `describe` block): started in its `before`,
 * stopped in its `after`. Call it first in the block, so the block's own hooks run with the stack
 * up. `stack` (urls and `control`) and `browser` can be destructured at once; they stand for what
 * `before` starts. `open()` opens the page at the fixture's viewport.
 * @param {StackOptions | (() => StackOptions | Promise<StackOptions>)} [options] a function runs in
 *   `before`, for options that need preparing first (a folder tree to browse, say)
 */
export function useStack(options = {}) {
  /** @type {Awaited<ReturnType<typeof startStack>> | undefined} */
  let started;
  /** @type {import('playwright-core').Browser | undefined} */
  let launched;
  let viewport;
  before(async () => {
    const chosen = typeof options === 'function' ? await options() : options;
    viewport = chosen.viewport;
    started = await startStack(chosen);
    launched = await launchBrowser();
  });
  after(async () => {
    await launched?.close();
    await started?.stop();
  });
  const stack = /** @type {Awaited<ReturnType<typeof startStack>>} */ (forwardTo(() => started, 'stack'));
  const browser = /** @type {import('playwright-core').Browser} */ (forwardTo(() => launched, 'browser'));
  return { stack, browser, open: () => openLibrary(browser, stack.url, viewport) };
}

/** An object that forwards to what `current()` returns when used (the fixture's stack or browser). */
function forwardTo(current, name) {
  return new Proxy({}, {
    get(_, key) {
      const target = current();
      if (!target) throw new Error(`the ${name} is used outside the tests and hooks that follow useStack's before`);
      const value = Reflect.get(target, key);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
}

/**
 * Changes the stored personal state of the page's default user directly on the vault server, as
 * another window would. An open page may save its own state between our read and our write; the
 * server then answers 409 and the change is made again on the newer version.
 * @param {string} vaultUrl
 * @param {Record<string, unknown>} change fields of the personal state to replace
 */
export async function storePersonal(vaultUrl, change) {
  for (let attempt = 0; ; attempt++) {
    const current = await (await fetch(`${vaultUrl}/api/personal`)).json();
    const response = await fetch(`${vaultUrl}/api/personal`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ ...change, version: current.version }),
    });
    if (response.status === 200) return;
    if (response.status !== 409 || attempt === 4) {
      throw new Error(`The personal state was not stored (${response.status}): ${await response.text()}`);
    }
  }
}

/**
 * Replaces parts of the stored layout of the page's default user, directly on the vault server.
 * @param {string} vaultUrl
 * @param {Record<string, unknown>} layout
 */
export const storeLayout = (vaultUrl, layout) => storePersonal(vaultUrl, { layout });

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
  });
}

/**
 * Opens the page and waits for the first results; page errors fail the test that reads them.
 * @param {import('playwright-core').Browser} browser
 * @param {string} url
 */
export async function openLibrary(browser, url, { width = 1280, height = 800 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, serviceWorkers: 'block', acceptDownloads: true });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err.message));
  await page.goto(url);
  await page.waitForSelector('body:not(.loading) #results .card', { timeout: 15000 });
  return { context, page, errors };
}

/**
 * Opens the page as one of the sample users (the default user when none is named) and waits until
 * the page knows who that is.
 * @param {import('playwright-core').Browser} browser
 * @param {string} url
 * @param {string} [userId]
 */
export async function openLibraryAs(browser, url, userId) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
  if (userId) await context.addCookies([{ name: 'zavo_local_user', value: userId, url }]);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err.message));
  await page.goto(url);
  await page.waitForSelector('body:not(.loading) #results .card', { timeout: 15000 });
  await page.waitForFunction(() => /· \w+$/.test(document.querySelector('.user-line')?.textContent || ''));
  return { context, page, errors };
}

/** How many cards the grid has loaded (it keeps only those near the view in the document). */
export const loadedCards = (page) => page.evaluate(() => Number(document.querySelector('#results').dataset.loaded) || 0);

/** Loads pages until at least `count` cards are loaded (or nothing more matches). */
export async function loadCards(page, count) {
  for (;;) {
    const n = await loadedCards(page);
    if (n >= count || await page.locator('#load-more').isHidden()) return n;
    await page.locator('#load-more').click();
    await page.waitForFunction((before) => Number(document.querySelector('#results').dataset.loaded) > before, n, { timeout: 60000 });
  }
}

/** Waits until the results grid has drawn the latest answer. */
export async function settled(page) {
  await page.waitForFunction(() => document.querySelector('#results')?.getAttribute('aria-busy') === 'false');
}

/** Catalog requests of the results (not the tag picker's counts), as the page sends them. */
export function watchCatalogLoads(page) {
  const loads = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname === '/api/catalog' && url.searchParams.get('limit') !== '0') loads.push(url.searchParams);
  });
  return loads;
}

/** Serious and critical accessibility violations found by axe-core on the page as it is. */
export async function axeViolations(page) {
  const source = await readFile(path.join(repo, 'node_modules/axe-core/axe.min.js'), 'utf8');
  await page.addScriptTag({ content: source });
  const result = await page.evaluate(async () => {
    // @ts-ignore: injected above
    const { violations } = await window.axe.run(document, { resultTypes: ['violations'] });
    return violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
  });
  return result.filter((v) => v.impact === 'serious' || v.impact === 'critical');
}

/** Init script: counts the page's own preview fetches in flight (from the call until the body is
 * read, the answer fails or the fetch is cancelled) and keeps the largest count in
 * `window.previewFetchMax`. */
export const countPreviewFetches = () => {
  let inFlight = 0;
  const w = /** @type {any} */ (window);
  w.previewFetchMax = 0;
  const original = window.fetch;
  window.fetch = function (input, init) {
    const url = String(input instanceof Request ? input.url : input);
    if (!url.includes('/api/quick-preview/')) return original.call(this, input, init);
    inFlight++;
    w.previewFetchMax = Math.max(w.previewFetchMax, inFlight);
    let open = true;
    const end = () => { if (open) { open = false; inFlight--; } };
    init?.signal?.addEventListener('abort', end);
    return original.call(this, input, init).then((response) => {
      if (!response.ok) end();
      const blob = response.blob.bind(response);
      response.blob = () => blob().finally(end);
      return response;
    }, (err) => { end(); throw err; });
  };
};
