import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clampSize, CARD_SIZE, INSPECTOR_WIDTH } from '../../../ui/js/shell/personal.js';

test('layout sizes stay within their bounds', () => {
  const cases = [
    [undefined, CARD_SIZE, 260], [100, CARD_SIZE, 120], [999, CARD_SIZE, 520], ['300', CARD_SIZE, 300],
    [null, INSPECTOR_WIDTH, 380], [250, INSPECTOR_WIDTH, 300], [701, INSPECTOR_WIDTH, 700], ['x', INSPECTOR_WIDTH, 380],
  ];
  for (const [value, range, expected] of cases) assert.equal(clampSize(value, range), expected, String(value));
});
