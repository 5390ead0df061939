// Vocabulary rename benchmark: a fresh library of N records (default 5,000) whose every record
// names one colour term; then the server's own time (Server-Timing) to rename that term, which
// snapshots the catalog and rewrites and audits every record, and to undo it. Baselines from the
// same run: the catalog snapshot alone ("Back up catalog now") and the same records' edit through
// /api/bulk (500 records a request), which does the record writes and audit without the snapshot.
//   node bench/vocabulary_rename.mjs [records] [rounds]
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const bin = process.env.ZAVO_BIN_DIR || path.join(repo, 'build/release/bin');
const records = Number(process.argv[2] || 5000);
const rounds = Number(process.argv[3] || 3);

const dir = await mkdtemp(path.join(tmpdir(), 'zavo-rename-bench-'));
const server = spawn(path.join(bin, 'zavo-vaultsim'), ['--data-dir', dir, '--listen', '127.0.0.1:0',
  '--records', String(records), '--lazy-images', '--small-images'], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve, reject) => {
  let out = '';
  server.stdout.on('data', (chunk) => {
    out += chunk;
    const m = /listening on (http:\/\/\S+)/.exec(out);
    if (m) resolve(m[1]);
  });
  server.once('exit', (code) => reject(new Error(`zavo-vaultsim exited (${code})`)));
});

/** A request; gives the answer and the server's own time in milliseconds. */
async function call(target, body) {
  const response = await fetch(`${url}${target}`, body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  const data = await response.json();
  if (!response.ok) throw new Error(`${target}: ${data.error}`);
  const ms = Number(/dur=([\d.]+)/.exec(response.headers.get('server-timing') || '')?.[1] || NaN);
  return { data, ms };
}

async function everyRecord() {
  const all = [];
  for (let offset = 0; ; offset += 500) {
    const { data } = await call(`/api/catalog?limit=500&offset=${offset}&visual=false&preview=all`);
    all.push(...data.assets);
    if (!data.hasMore) return all;
  }
}

/** Sets `colors` on every record (500 a request); gives the summed server time. */
async function editAll(colors) {
  const assets = await everyRecord();
  let ms = 0;
  for (let i = 0; i < assets.length; i += 500) {
    const items = assets.slice(i, i + 500).map((a) => ({ id: a.id, version: a.version }));
    ms += (await call('/api/bulk', { items, patch: { colors } })).ms;
  }
  return { ms, count: assets.length };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  const terms = (await call('/api/taxonomy')).data.terms.filter((t) => t.field === 'colors');
  const [term, other] = terms;
  const rows = { snapshot: [], bulk: [], rename: [], undo: [] };
  let touched = 0;
  for (let round = 0; round < rounds; round++) {
    rows.bulk.push((await editAll([other.name])).ms);
    const edited = await editAll([term.name]);
    touched = edited.count;
    rows.snapshot.push((await call('/api/operations', { action: 'backup' })).ms);
    const renamed = await call('/api/vocabulary/change', { id: term.id, name: `${term.name} ${round}` });
    if (renamed.data.affected !== touched) throw new Error(`renamed ${renamed.data.affected} of ${touched}`);
    rows.rename.push(renamed.ms);
    rows.undo.push((await call('/api/vocabulary/undo', { id: renamed.data.change.id })).ms);
  }
  const base = median(rows.snapshot) + median(rows.bulk);
  console.log(`## Vocabulary rename (${new Date().toISOString().slice(0, 10)}, ${cpus().length} cores, load ${loadavg()[0].toFixed(1)})`);
  console.log(`\n${touched} records renamed, median of ${rounds} rounds, server time (Server-Timing):\n`);
  console.log('| request | ms | vs. snapshot + bulk edit |');
  console.log('|---|---|---|');
  for (const [name, label] of [['snapshot', 'catalog snapshot alone (backup)'], ['bulk', `bulk edit of the same ${touched} records (500 a request, summed)`],
    ['rename', 'rename (snapshot, records, audit, term)'], ['undo', 'undo (snapshot, records, audit, term)']]) {
    const ms = median(rows[name]);
    console.log(`| ${label} | ${ms.toFixed(0)} | ${(ms / base).toFixed(2)}× |`);
  }
} finally {
  server.kill('SIGTERM');
  await new Promise((resolve) => server.once('exit', resolve));
  await rm(dir, { recursive: true, force: true });
}
