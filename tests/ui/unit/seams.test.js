import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createCommands } from '../../../ui/js/core/commands.js';
import { COMMANDS, EVENTS } from '../../../ui/js/core/events.js';
import { roleCan, ROLES } from '../../../ui/js/core/roles.js';
import { Store } from '../../../ui/js/core/store.js';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../ui');

/** Every script of the page, with its path relative to ui/js. */
async function scripts() {
  const root = path.join(ui, 'js');
  const files = [];
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true })) {
    if (entry.isFile() && entry.name.endsWith('.js')) {
      const file = path.join(entry.parentPath ?? entry.path, entry.name);
      files.push({ name: path.relative(root, file), text: await readFile(file, 'utf8') });
    }
  }
  return files;
}

test('a command has one owner: a second owner, an unknown name or a missing function is refused', () => {
  const table = createCommands();
  const seen = [];
  table.own('inspector', { inspect: (id) => seen.push(id) });
  table.commands.inspect('a1');
  assert.deepEqual(seen, ['a1']);
  assert.throws(() => table.own('viewer', { inspect: () => {} }), /"inspect" is owned by inspector; viewer cannot own it too/);
  assert.throws(() => table.own('x', { inspectEverything: () => {} }), /not a declared command/);
  assert.throws(() => table.own('x', { openBasket: 'basket' }), /gave no function/);
  assert.throws(() => table.commands.openBasket(), /No feature owns the command "openBasket"/);
  assert.equal(table.owned('inspect'), true);
  assert.equal(table.owned('openBasket'), false);
  assert.equal(table.table().inspect, 'inspector');
});

test('every command the scripts call or the page offers is declared, and main.js gives each at most one owner', async () => {
  const declared = new Set(COMMANDS);
  const files = await scripts();
  for (const { name, text } of files) {
    for (const [, command] of text.matchAll(/\bcommands\.(\w+)\(/g)) {
      assert.ok(declared.has(command), `${name} calls the undeclared command ${command}`);
    }
  }
  const html = await readFile(path.join(ui, 'index.html'), 'utf8');
  for (const [, command] of html.matchAll(/data-command="(\w+)"/g)) {
    assert.ok(declared.has(command), `index.html offers the undeclared command ${command}`);
  }
  // Owners are named in main.js only, and a name appears in one ownership at most.
  const main = files.find((f) => f.name === 'main.js').text;
  const owning = files.filter((f) => f.name !== 'main.js' && /\btable\.own\(/.test(f.text)).map((f) => f.name);
  assert.deepEqual(owning, [], 'only main.js hands out commands');
  assert.ok(/table\.own\(/.test(main));
});

test('announcements and commands are apart: no event carries a command name', () => {
  const events = new Set(Object.values(EVENTS));
  for (const command of COMMANDS) assert.ok(!events.has(command), command);
  const store = new Store();
  const heard = [];
  store.on(EVENTS.results, (detail) => heard.push(detail.append));
  store.emit(EVENTS.results, { append: true, assets: [] });
  assert.deepEqual(heard, [true]);
});

test('roles: nobody may do anything until the user is known; each role sees what the page allows it', () => {
  const expect = {
    edit: ['contributor', 'reviewer', 'librarian', 'admin'],
    tag: ['contributor', 'reviewer', 'librarian', 'admin'],
    saveSearch: ['contributor', 'reviewer', 'librarian', 'admin'],
    reviewQueue: ['contributor', 'reviewer', 'librarian', 'admin'],
    curate: ['librarian', 'admin'],
    steward: ['librarian', 'admin'],
    administer: ['admin'],
    exportCatalog: ['admin'],
  };
  for (const [action, roles] of Object.entries(expect)) {
    assert.deepEqual(ROLES.filter((role) => roleCan(role, action)), roles, action);
    for (const nobody of [null, undefined, '', 'guest']) assert.equal(roleCan(nobody, action), false, `${action} ${nobody}`);
  }
});

test('only the address module touches location', async () => {
  for (const { name, text } of await scripts()) {
    if (name === 'shell/address.js') continue;
    assert.doesNotMatch(text, /\blocation\.(search|href|pathname|origin|assign|reload|replace)\b|\bwin(dow)?\.location\b/, name);
  }
});

/** A script without its comments. @param {string} text */
const code = (text) => text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');

test('requests are built in the vault module only', async () => {
  for (const { name, text: source } of await scripts()) {
    const text = code(source);
    if (name.startsWith('vault/') || name === 'core/api.js') continue;
    assert.doesNotMatch(text, /['"`]\/api\//, `${name} builds a vault URL`);
    assert.doesNotMatch(text, /\bapi\(/, `${name} calls the request helper directly`);
  }
});

/** The layers below the features, lowest first; every other folder is a feature. */
const LAYERS = ['core', 'model', 'vault', 'previews', 'shell'];
const rank = (folder) => (LAYERS.includes(folder) ? LAYERS.indexOf(folder) : LAYERS.length);

/**
 * What a script imports: static imports and re-exports, bare imports (`import '…'`) and dynamic
 * ones (`import('…')`), each as written; comments are not code.
 * @param {string} source
 */
function importsOf(source) {
  const text = code(source);
  return [
    ...text.matchAll(/^\s*(?:import|export)\b[\w$\s{},*]*?\bfrom\s*['"]([^'"]+)['"]/gm),
    ...text.matchAll(/^\s*import\s*['"]([^'"]+)['"]/gm),
    ...text.matchAll(/\bimport\s*\(\s*['"`]([^'"`]+)['"`]\s*\)/g),
  ].map(([, target]) => target);
}

/**
 * The folder of ui/js an import of the script `name` points into, or null for a package name.
 * @param {string} name the importing script, relative to ui/js
 * @param {string} target
 */
function folderOf(name, target) {
  if (!target.startsWith('.') && !target.startsWith('/')) return null;
  const root = path.join(ui, 'js');
  const file = target.startsWith('/js/') ? path.join(root, target.slice(4)) : path.resolve(path.join(root, path.dirname(name)), target);
  return path.relative(root, file).split(path.sep)[0];
}

/** The imports of a script that break the layering. @param {string} name @param {string} source */
function wrongImports(name, source) {
  const from = name.split(path.sep)[0];
  return importsOf(source).filter((target) => {
    const to = folderOf(name, target);
    if (to === null) return true;  // no build step: a package name does not load in the page
    const upward = rank(to) > rank(from);
    const sideways = rank(from) === LAYERS.length && rank(to) === LAYERS.length && to !== from;
    return upward || sideways;
  });
}

test('the layering check sees every kind of import', () => {
  const cases = [
    ['core/a.js', "import { x } from '../search/grid.js';", ['../search/grid.js']],
    ['core/a.js', "export { x } from '../vault/vault.js';", ['../vault/vault.js']],
    ['core/a.js', "import {\n  a,\n  b as c,\n} from '../vault/vault.js';\nexport * from '../model/fields.js';", ['../vault/vault.js', '../model/fields.js']],
    ['model/a.js', "export const LABELS = { from: 'Created from', to: 'Created to' };", []],
    ['core/a.js', "import '../shell/theme.js';", ['../shell/theme.js']],
    ['core/a.js', "const m = await import('../inspector/viewer.js');", ['../inspector/viewer.js']],
    ['core/a.js', 'const m = import(`/js/search/grid.js`);', ['/js/search/grid.js']],
    ['core/a.js', "import 'lit';", ['lit']],
    ['search/a.js', "import { y } from '../basket/basket.js';", ['../basket/basket.js']],
    ['search/a.js', "import { y } from './grid.js';\nimport '../shell/theme.js';\nimport('../core/store.js');", []],
    ['shell/a.js', "// import('../search/grid.js')\n/** @type {import('../search/grid.js').Grid} */", []],
  ];
  for (const [name, source, wrong] of cases) assert.deepEqual(wrongImports(name.split('/').join(path.sep), source), wrong, source);
});

test('imports point down the layers, and no feature imports another feature', async () => {
  const wrong = [];
  for (const { name, text } of await scripts()) {
    if (name === 'main.js') continue;  // main.js knows every module
    for (const target of wrongImports(name, text)) wrong.push(`${name} imports ${target}`);
  }
  assert.deepEqual(wrong, []);
});

test('main.js is the only script at the top of ui/js; every other one lives in its layer or feature', async () => {
  assert.deepEqual((await scripts()).map((f) => f.name).filter((name) => !name.includes(path.sep)), ['main.js']);
});
