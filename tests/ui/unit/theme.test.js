import { test } from 'node:test';
import assert from 'node:assert/strict';
import { resolveTheme } from '../../../ui/js/shell/theme.js';

test('a chosen theme is shown as chosen; any other choice follows the system', () => {
  const cases = [
    ['light', false, 'light'], ['dark', true, 'dark'],
    ['system', true, 'light'], ['system', false, 'dark'],
    [null, true, 'light'], ['Dark', true, 'light'], ['', false, 'dark'],
  ];
  for (const [choice, systemLight, shown] of cases) assert.equal(resolveTheme(choice, systemLight), shown, `${choice} ${systemLight}`);
});
