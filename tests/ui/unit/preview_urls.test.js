import { test } from 'node:test';
import assert from 'node:assert/strict';
import { quickPreviewParts } from '../../../ui/js/previews/preview_urls.js';

test('quick-preview URLs name the file, the kind and the generation', () => {
  const origin = 'http://127.0.0.1:1420';
  assert.deepEqual(quickPreviewParts('/api/quick-preview/f%2012/thumbnail?v=3', origin), { fileId: 'f 12', kind: 'thumbnail', generation: '3' });
  assert.deepEqual(quickPreviewParts(`${origin}/api/quick-preview/9/preview`, origin), { fileId: '9', kind: 'preview', generation: '' });
  assert.equal(quickPreviewParts('http://elsewhere/api/quick-preview/9/preview', origin), null);
  assert.equal(quickPreviewParts('/api/files/9/thumbnail', origin), null);
});
