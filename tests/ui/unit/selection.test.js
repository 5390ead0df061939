import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Store } from '../../../ui/js/core/store.js';
import { createSelection } from '../../../ui/js/core/selection.js';

const loaded = (...ids) => ids.map((id) => ({ id }));

test('the selection service: each gesture gives the selection it names', () => {
  const assets = loaded('a', 'b', 'c', 'd', 'e');
  /** [what, selection before, the gesture, selection after] */
  const cases = [
    ['select replaces', ['a', 'b'], (s) => s.select(['d']), ['d']],
    ['select nothing', ['a'], (s) => s.select([]), []],
    ['toggle puts in', ['a'], (s) => s.toggle('c'), ['a', 'c']],
    ['toggle takes out', ['a', 'c'], (s) => s.toggle('a'), ['c']],
    ['toggle on keeps one in', ['a'], (s) => s.toggle('a', true), ['a']],
    ['toggle off of one not in', ['a'], (s) => s.toggle('b', false), ['a']],
    ['range forward', ['e'], (s) => s.range(1, 3), ['b', 'c', 'd']],
    ['range backward', [], (s) => s.range(3, 1), ['b', 'c', 'd']],
    ['range of one', ['a', 'b'], (s) => s.range(2, 2), ['c']],
    ['range past the end', [], (s) => s.range(3, 9), ['d', 'e']],
    ['clear', ['a', 'b'], (s) => s.clear(), []],
    ['select loaded', ['b'], (s) => s.selectLoaded(), ['a', 'b', 'c', 'd', 'e']],
  ];
  for (const [what, before, gesture, after] of cases) {
    const store = new Store({ assets, selection: before });
    gesture(createSelection({ store }));
    assert.deepEqual(store.state.selection, after, what);
  }
});

test('"Select loaded" knows when every loaded asset is selected', () => {
  const cases = [
    [loaded('a', 'b'), ['a', 'b'], true],
    [loaded('a', 'b'), ['b', 'a', 'x'], true],
    [loaded('a', 'b'), ['a'], false],
    [[], [], false],
  ];
  for (const [assets, selection, all] of cases) {
    assert.equal(createSelection({ store: new Store({ assets, selection }) }).allLoaded(), all, `${selection}`);
  }
});

test('assets that are no longer loaded leave the selection, in one change', () => {
  const store = new Store({ assets: loaded('a', 'b', 'c'), selection: ['c', 'a'] });
  createSelection({ store });
  const changes = [];
  store.on('change:selection', (state) => changes.push(state.selection));
  store.set({ assets: loaded('a', 'b', 'c', 'd') });
  assert.deepEqual(changes, [], 'more loaded assets keep it as it is');
  store.set({ assets: loaded('a', 'd') });
  assert.deepEqual(changes, [['a']]);
  assert.deepEqual(store.state.selection, ['a']);
});
