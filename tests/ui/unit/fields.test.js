import { test } from 'node:test';
import assert from 'node:assert/strict';
import { displayValue } from '../../../ui/js/model/fields.js';

test('tags read with each word capitalised, format names spelled their usual way', () => {
  const names = [['forest spirit', 'Forest Spirit'], ['INDD', 'InDesign'], ['webp', 'WebP'], ['WEBM', 'WebM'],
    ['tif', 'TIFF'], ['PSD', 'PSD'], ['sci-fi/noir', 'Sci-Fi/Noir']];
  for (const [value, shown] of names) assert.equal(displayValue(value), shown);
});
