import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  breadcrumb, parentOf, rootOf, isPreviewable, joinPath, itemsLabel, rootsLabel, ingestOutcome,
} from '../../../ui/js/folders/folder_paths.js';

const ROOTS = [{ name: 'Art', path: '/share/Art' }, { name: 'Refs', path: '/share/Art/Refs' }, { name: 'Other', path: '/mnt/other' }];

test('folder paths: the longest root, the parent within it, the breadcrumb', () => {
  assert.equal(rootOf('/share/Art/Refs/x', ROOTS)?.name, 'Refs');
  assert.equal(rootOf('/share/Artwork', ROOTS), null);
  assert.equal(parentOf('/share/Art/a/b', ROOTS), '/share/Art/a');
  assert.equal(parentOf('/share/Art', ROOTS), null);
  // The top of a nested root goes back to the roots, not into the outer root.
  assert.equal(parentOf('/share/Art/Refs', ROOTS), null);
  assert.equal(parentOf('/mnt/other/x', ROOTS), '/mnt/other');
  assert.deepEqual(breadcrumb('/share/Art/a/b c', ROOTS), [
    { label: 'Folders', path: null }, { label: 'Art', path: '/share/Art' },
    { label: 'a', path: '/share/Art/a' }, { label: 'b c', path: '/share/Art/a/b c' },
  ]);
  assert.equal(joinPath('/share/Art/', 'x.png'), '/share/Art/x.png');
});

test('folder texts, previewable names and ingest outcomes', () => {
  assert.equal(itemsLabel(12, 8.6), '12 items · 9 ms');
  assert.equal(rootsLabel(1), '1 root');
  assert.equal(rootsLabel(3), '3 roots');
  for (const name of ['a.JPG', 'b.psd', 'c.webm', 'd.indd']) assert.ok(isPreviewable(name), name);
  for (const name of ['notes.txt', 'jpg', '.png', 'archive.zip']) assert.ok(!isPreviewable(name), name);
  assert.deepEqual(ingestOutcome([{ assetId: 'a1', error: '' }, { assetId: '', error: 'x' }]), { ids: ['a1'], error: '' });
  assert.deepEqual(ingestOutcome([{ assetId: 'a1', error: '' }, { assetId: 'a1', error: '' }]).ids, ['a1']);
  assert.deepEqual(ingestOutcome([{ assetId: '', error: 'Not a file' }]), { ids: [], error: 'Not a file' });
  assert.deepEqual(ingestOutcome([]), { ids: [], error: 'nothing ingested' });
});

test('roots written with a final slash, and the whole disk as a root', () => {
  const roots = [{ name: 'Disk', path: '/' }, { name: 'Art', path: '/share/Art/' }];
  const cases = [
    // [path, its root, its parent, its breadcrumb's paths after "Folders"]
    ['/share/Art/', 'Art', null, ['/share/Art/']],
    ['/share/Art', 'Art', null, ['/share/Art/']],
    ['/share/Art/a/b', 'Art', '/share/Art/a', ['/share/Art/', '/share/Art/a', '/share/Art/a/b']],
    ['/share/Artwork', 'Disk', '/share', ['/', '/share', '/share/Artwork']],
    ['/etc', 'Disk', '/', ['/', '/etc']],
    ['/', 'Disk', null, ['/']],
  ];
  for (const [path, root, parent, crumbs] of cases) {
    assert.equal(rootOf(path, roots)?.name, root, path);
    assert.equal(parentOf(path, roots), parent, path);
    assert.deepEqual(breadcrumb(path, roots).slice(1).map((c) => c.path), crumbs, path);
  }
  assert.deepEqual(breadcrumb('/mnt/other', [{ name: 'Art', path: '/share/Art' }]), [{ label: 'Folders', path: null }]);
  assert.equal(joinPath('/', 'a.png'), '/a.png');
});
