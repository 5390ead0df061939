import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Store } from '../../../ui/js/core/store.js';
import { EVENTS } from '../../../ui/js/core/events.js';
import { createKeyboard, scopesFor } from '../../../ui/js/core/keyboard.js';

test('the scopes that hold, in the order a key is offered to them', () => {
  const cases = [
    [{ menu: false, dialog: null, workspace: 'find' }, ['grid', 'page']],
    [{ menu: false, dialog: null, workspace: 'collections' }, ['grid', 'page']],
    [{ menu: false, dialog: null, workspace: 'folders' }, ['folders', 'page']],
    [{ menu: true, dialog: null, workspace: 'find' }, ['menu', 'grid', 'page']],
    [{ menu: true, dialog: null, workspace: 'folders' }, ['menu', 'folders', 'page']],
    [{ menu: false, dialog: 'viewer', workspace: 'find' }, ['viewer', 'dialog', 'page']],
    [{ menu: false, dialog: 'record', workspace: 'tag' }, ['record', 'dialog', 'page']],
    [{ menu: false, dialog: 'basket', workspace: 'deliver' }, ['dialog', 'page']],
    [{ menu: false, dialog: 'compare', workspace: 'folders' }, ['dialog', 'page']],
    [{ menu: true, dialog: 'shortcuts', workspace: 'find' }, ['menu', 'dialog', 'page']],
  ];
  for (const [facts, scopes] of cases) assert.deepEqual(scopesFor(facts), scopes, JSON.stringify(facts));
});

/** A key pressed on a stand-in document; gives back whether its default was prevented. */
function press(doc, key) {
  const event = Object.assign(new Event('keydown', { cancelable: true }), { key });
  doc.dispatchEvent(event);
  return event.defaultPrevented;
}

test('the first scope that holds takes the key; the ones below it are not asked', () => {
  const doc = new EventTarget();
  const store = new Store();
  const keyboard = createKeyboard({ store, document: /** @type {any} */ (doc) });
  let menuOpen = false;
  keyboard.menu(() => menuOpen);
  const heard = [];
  /** A handler that notes its scope and takes the keys it is given. */
  const taking = (scope, keys) => keyboard.on(scope, (event) => {
    heard.push(`${scope}:${event.key}`);
    if (!keys.includes(event.key)) return false;
    event.preventDefault();
    return true;
  });
  for (const scope of ['menu', 'viewer', 'record', 'dialog', 'folders', 'grid']) taking(scope, ['Escape']);
  taking('page', ['Escape', '/']);

  /** [what, facts to set, key, what hears it, prevented] */
  const cases = [
    ['the results', () => {}, 'Escape', ['grid:Escape'], true],
    ['a key the results leave goes to the page', () => {}, '/', ['grid:/', 'page:/'], true],
    ['a key nobody takes', () => {}, 'q', ['grid:q', 'page:q'], false],
    ['an open menu before the results', () => { menuOpen = true; }, 'Escape', ['menu:Escape'], true],
    ['the folders workspace', () => { menuOpen = false; store.set({ workspace: 'folders' }); }, 'Escape', ['folders:Escape'], true],
    ['the viewer before any dialog', () => store.emit(EVENTS.dialogChange, { name: 'viewer' }), '/', ['viewer:/', 'dialog:/', 'page:/'], true],
    ['the record', () => store.emit(EVENTS.dialogChange, { name: 'record' }), 'Escape', ['record:Escape'], true],
    ['another dialog', () => store.emit(EVENTS.dialogChange, { name: 'basket' }), 'Escape', ['dialog:Escape'], true],
    ['the workspace again once the dialogs closed', () => store.emit(EVENTS.dialogChange, { name: null }), 'Escape', ['folders:Escape'], true],
  ];
  for (const [what, arrange, key, heardKeys, prevented] of cases) {
    arrange();
    heard.length = 0;
    assert.equal(press(doc, key), prevented, what);
    assert.deepEqual(heard, heardKeys, what);
  }
});

test('a key a control took itself goes to nobody, and a handler taken away hears no more', () => {
  const doc = new EventTarget();
  // A control's own handler, which a key reaches before the document's.
  doc.addEventListener('keydown', (event) => { if (event.key === 'x') event.preventDefault(); });
  const keyboard = createKeyboard({ store: new Store(), document: /** @type {any} */ (doc) });
  const heard = [];
  const off = keyboard.on('grid', (event) => { heard.push(event.key); });
  press(doc, 'x');
  press(doc, 'y');
  off();
  press(doc, 'z');
  assert.deepEqual(heard, ['y']);
});
