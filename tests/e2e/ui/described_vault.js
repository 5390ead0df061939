// A vault server that answers only with the fields the client's interface describes: it stands
// between the local proxy and the development vault server, passes every request on, and for the
// requests in its table rewrites the answer down to the described fields. The page must work
// against it as against the studio's own vault server, which sends none of the development
// server's extras.

import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, freePort } from './harness.js';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const binDir = process.env.ZAVO_BIN_DIR || path.join(repo, 'build/release/bin');
const uiDir = process.env.ZAVO_E2E_UI_DIR || path.join(repo, 'ui');

/** @param {unknown} v @returns {Record<string, any>} */
const object = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? /** @type {Record<string, any>} */ (v) : {});

/** A file of a retirement plan: path, format, size and SHA-256. @param {unknown} raw */
const planFile = (raw) => {
  const f = object(raw);
  return { path: f.path, format: f.format, bytes: f.bytes, sha256: f.sha256 };
};

/**
 * The described answers, by method and path: each takes the development server's answer and
 * gives what the description names, nothing else.
 * @type {Record<string, (answer: any) => any>}
 */
export const DESCRIBED = {
  // Saved-search management: the reply names nothing; the dialog reloads.
  'POST /api/collections/manage': () => ({}),
  // A retirement plan: its id, the `selected` file and the `keeper`.
  'POST /api/duplicates/near/retire-preview': (answer) => ({
    id: object(answer).id, selected: planFile(object(answer).selected), keeper: planFile(object(answer).keeper),
  }),
  // Removal operations, with `details.selected` as the count of files.
  'GET /api/duplicates/operations': (answer) => ({
    operations: (object(answer).operations || []).map((/** @type {any} */ op) => ({
      id: op.id, kind: op.kind, state: op.state, actor: op.actor, created: op.created, error: op.error, copies: op.copies,
      details: { selected: Array.isArray(op.details?.selected) ? op.details.selected.length : op.details?.selected },
    })),
  }),
};

/**
 * Passes requests on to `upstream`; the described ones come back rewritten.
 * @param {string} upstream the development vault server's URL
 * @param {string} origin the page origin the development server accepts: a page's requests go on
 *   as from it
 * @returns {Promise<{url: string, close: () => Promise<void>}>}
 */
export async function startDescribedVault(upstream, origin) {
  const server = createServer(async (request, response) => {
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const headers = { ...request.headers };
    delete headers.host;
    delete headers.connection;
    delete headers['content-length'];
    if (headers.origin) headers.origin = origin;
    try {
      const answer = await fetch(new URL(request.url || '/', upstream), {
        method: request.method, headers: /** @type {Record<string, string>} */ (headers),
        body: body.length ? body : undefined, redirect: 'manual',
      });
      const pathname = new URL(request.url || '/', upstream).pathname;
      const rewrite = DESCRIBED[`${request.method} ${pathname}`];
      if (rewrite && answer.ok) {
        const json = JSON.stringify(rewrite(await answer.json()));
        response.writeHead(answer.status, { 'Content-Type': 'application/json' });
        response.end(json);
        return;
      }
      const out = {};
      answer.headers.forEach((value, name) => {
        if (!['content-encoding', 'content-length', 'transfer-encoding', 'connection'].includes(name)) out[name] = value;
      });
      response.writeHead(answer.status, out);
      response.end(Buffer.from(await answer.arrayBuffer()));
    } catch (err) {
      response.writeHead(502, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ error: String(err) }));
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(() => resolve(undefined)); }),
  };
}

/**
 * A second local proxy, in front of the described vault, for a stack that `startStack` started.
 * @param {{vaultUrl: string, url: string}} stack
 */
export async function proxyForDescribedVault(stack) {
  const described = await startDescribedVault(stack.vaultUrl, new URL(stack.url).origin);
  const port = await freePort();
  const proxy = await startProgram(path.join(binDir, 'zavo-local-proxy'), [], {
    ZAVO_SERVER_URL: described.url, ZAVO_UI_DIR: uiDir, ZAVO_LOCAL_PROXY_PORT: String(port),
  }, /local proxy on (http:\/\/\S+)/);
  return {
    url: proxy.url.replace(/\/?$/, '/'),
    async stop() {
      proxy.child.stopping = true;
      proxy.child.kill('SIGTERM');
      await new Promise((resolve) => proxy.child.once('exit', resolve));
      await described.close();
    },
  };
}

/**
 * Retires the variant of a shown retirement plan: the acknowledgement, the button, the message,
 * and the operation that then heads the recovery tab with its one file.
 * @param {import('playwright-core').Page} page
 * @param {import('playwright-core').Locator} dialog duplicate review
 * @param {import('playwright-core').Locator} plan
 */
export async function retireFromPlan(page, dialog, plan) {
  const retire = plan.getByRole('button', { name: 'Retire this variant' });
  assert.equal(await retire.isDisabled(), true, 'not before the acknowledgement');
  await plan.getByLabel('I checked the actual source files and project links and chose this specific variant to retire.').check();
  await retire.click();
  await page.locator('#toast').getByText('Variant retirement queued. Its bytes remain recoverable.').waitFor();
  const op = dialog.locator('.dup-operation').first();
  await op.locator('.dup-heading', { hasText: /^Retire variant · / }).waitFor();
  assert.match(await op.locator('.muted').first().textContent() || '', /^1 selected · /);
}
