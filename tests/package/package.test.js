// The Debian packages as a user receives them (built beforehand by `cpack --preset release`):
// what each one holds, its control fields, lintian's verdict, and the unpacked zavo-local-proxy
// finding the UI files beside itself with no ZAVO_UI_DIR. Nothing is installed on the machine.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { promisify } from 'node:util';
import { freePort, startProgram } from '../e2e/ui/harness.js';

const run = promisify(execFile);
const repo = path.resolve(import.meta.dirname, '../..');
const packageDir = process.env.ZAVO_PACKAGE_DIR ?? path.join(repo, 'build/release');

/** The project's version, which every package must carry: project(... VERSION x.y.z). */
async function projectVersion() {
  const cmake = await readFile(path.join(repo, 'CMakeLists.txt'), 'utf8');
  const match = /project\(\s*\S+\s+VERSION\s+([0-9.]+)/.exec(cmake);
  assert.ok(match, 'CMakeLists.txt names no project version');
  return match[1];
}

/** Every file under `dir`, as paths relative to it. */
async function filesUnder(dir) {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  return entries.filter((e) => e.isFile()).map((e) => path.relative(dir, path.join(e.parentPath, e.name))).sort();
}

const hicolorSizes = [16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512];

// What each package must hold, and what must stay out of it.
const packages = {
  'zavo-rader': {
    holds: [
      'usr/bin/zavo-rader',
      'usr/bin/zavo-local-proxy',
      'usr/share/zavo-rader/ui/index.html',
      'usr/share/applications/com.zavo.vault.desktop',
      'usr/share/doc/zavo-rader/copyright',
      'usr/share/doc/zavo-rader/changelog.gz',
      'usr/share/man/man1/zavo-rader.1.gz',
      'usr/share/man/man1/zavo-local-proxy.1.gz',
      ...hicolorSizes.map((s) => `usr/share/icons/hicolor/${s}x${s}/apps/com.zavo.vault.png`),
    ],
    lacks: ['usr/bin/zavo-vaultsim', 'usr/bin/zavo-vaultsim-bench'],
    depends: [/libqt6webenginecore6/, /libcurl4/, /libc6/],
    section: 'graphics',
  },
  'zavo-vaultsim': {
    holds: ['usr/bin/zavo-vaultsim', 'usr/share/man/man1/zavo-vaultsim.1.gz', 'usr/share/doc/zavo-vaultsim/copyright',
      'usr/share/doc/zavo-vaultsim/changelog.gz'],
    lacks: ['usr/bin/zavo-rader', 'usr/bin/zavo-local-proxy', 'usr/share/zavo-rader/ui/index.html',
      'usr/bin/zavo-vaultsim-bench'],
    depends: [/libvips42/, /libsqlite3-0/, /fonts-dejavu-core/],
    section: 'devel',
  },
};

describe('Debian packages', () => {
  let version;
  let arch;
  let root;
  /** @type {Record<string, string>} */
  const debs = {};

  before(async () => {
    version = await projectVersion();
    arch = (await run('dpkg', ['--print-architecture'])).stdout.trim();
    root = await mkdtemp(path.join(tmpdir(), 'zavo-package-'));
    for (const name of Object.keys(packages)) {
      debs[name] = path.join(packageDir, `${name}_${version}_${arch}.deb`);
      await run('dpkg-deb', ['-x', debs[name], path.join(root, name)]);
    }
  });
  after(() => rm(root, { recursive: true, force: true }));

  for (const [name, expected] of Object.entries(packages)) {
    test(`${name}: holds its own files and none of the other package's`, async () => {
      const files = new Set(await filesUnder(path.join(root, name)));
      for (const file of expected.holds) assert.ok(files.has(file), `${name} lacks ${file}`);
      for (const file of expected.lacks) assert.ok(!files.has(file), `${name} holds ${file}`);
    });

    test(`${name}: control fields name the project version and computed dependencies`, async () => {
      const { stdout } = await run('dpkg-deb', ['-f', debs[name], 'Package', 'Version', 'Architecture', 'Section',
        'Depends', 'Description']);
      const fields = Object.fromEntries([...stdout.matchAll(/^(\w+): (.*)$/gm)].map((m) => [m[1], m[2]]));
      assert.equal(fields.Package, name);
      assert.equal(fields.Version, version);
      assert.equal(fields.Architecture, arch);
      assert.equal(fields.Section, expected.section);
      for (const dependency of expected.depends) assert.match(fields.Depends, dependency);
      assert.ok(fields.Description.length > 10 && fields.Description.length < 80, fields.Description);
    });
  }

  test('the desktop entry starts a packaged program and names a packaged icon', async () => {
    const client = path.join(root, 'zavo-rader');
    const text = await readFile(path.join(client, 'usr/share/applications/com.zavo.vault.desktop'), 'utf8');
    const entry = Object.fromEntries([...text.matchAll(/^([A-Za-z]+)=(.*)$/gm)].map((m) => [m[1], m[2]]));
    assert.equal(entry.Type, 'Application');
    assert.deepEqual(entry.Categories.split(';').filter(Boolean), ['Graphics', 'Viewer']);
    const files = new Set(await filesUnder(client));
    assert.ok(files.has(`usr/bin/${entry.Exec.split(' ')[0]}`), `Exec=${entry.Exec} is not in the package`);
    assert.ok(files.has(`usr/share/icons/hicolor/48x48/apps/${entry.Icon}.png`), `Icon=${entry.Icon} is not in the package`);
  });

  test('zavo-rader ships exactly the UI files of the source tree', async () => {
    const shipped = await filesUnder(path.join(root, 'zavo-rader/usr/share/zavo-rader/ui'));
    assert.deepEqual(shipped, await filesUnder(path.join(repo, 'ui')));
  });

  test('lintian reports no errors', async () => {
    const lintian = await run('lintian', ['--fail-on', 'error', '--tag-display-limit', '0', ...Object.values(debs)])
      .catch((err) => assert.fail(`lintian failed:\n${err.stdout}${err.stderr}`));
    assert.doesNotMatch(lintian.stdout, /^E: /m);
  });

  test('the unpacked zavo-local-proxy serves the UI from beside itself, without ZAVO_UI_DIR', async () => {
    const installed = path.join(root, 'zavo-rader/usr');
    const home = path.join(root, 'home');
    const port = await freePort();
    // The working directory holds no ui/, so only the installed location can answer.
    const proxy = await startProgram(path.join(installed, 'bin/zavo-local-proxy'), [], {
      ZAVO_UI_DIR: undefined, ZAVO_LOCAL_PROXY_PORT: String(port), ZAVO_SERVER_URL: 'http://127.0.0.1:9',
      HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
    }, /local proxy on (http:\/\/\S+)/, { cwd: root });
    try {
      for (const [urlPath, file, type] of [
        ['/', 'index.html', /^text\/html/],
        ['/js/main.js', 'js/main.js', /javascript/],
      ]) {
        const response = await fetch(new URL(urlPath, proxy.url));
        assert.equal(response.status, 200, urlPath);
        assert.match(response.headers.get('content-type') ?? '', type, urlPath);
        const body = Buffer.from(await response.arrayBuffer());
        assert.deepEqual(body, await readFile(path.join(installed, 'share/zavo-rader/ui', file)), urlPath);
      }
    } finally {
      proxy.child.stopping = true;
      proxy.child.kill('SIGTERM');
    }
  });
});
