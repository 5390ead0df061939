import { test } from 'node:test';
import assert from 'node:assert/strict';
import { resetStatus, sourceDescription } from '../../../ui/js/desktop/server_settings.js';

test('settings source descriptions', () => {
  assert.equal(sourceDescription({ source: 'env', env: 'http://10.0.0.9:4317' }),
    'Currently forced by the ZAVO_SERVER_URL environment variable (http://10.0.0.9:4317). Clear that variable to use this setting.');
  assert.equal(sourceDescription({ source: 'file', config_path: '/cfg/server.url', default: 'http://10.0.0.2:4317' }),
    'Saved in /cfg/server.url. Default is http://10.0.0.2:4317.');
  assert.equal(sourceDescription({ source: 'file', config_path: null, default: 'http://d' }),
    'Saved in the app config file. Default is http://d.');
  assert.equal(sourceDescription({ source: 'default' }), 'Using the built-in default (http://127.0.0.1:4317).');
});

test('after a reset the dialog asks for a relaunch only where one changes the address', () => {
  const rows = [
    [{ source: 'default', default: 'http://10.0.0.2:4317' }, 'Using the built-in default (http://10.0.0.2:4317). Relaunch to apply.'],
    [{ source: 'file', config_path: '/cfg/server.url', default: 'http://d' }, 'Saved in /cfg/server.url. Default is http://d. Relaunch to apply.'],
    // The environment variable decides the address whatever is stored: a relaunch changes nothing.
    [{ source: 'env', env: 'http://10.0.0.9:4317' },
      'Currently forced by the ZAVO_SERVER_URL environment variable (http://10.0.0.9:4317). Clear that variable to use this setting.'],
  ];
  for (const [answer, words] of rows) assert.equal(resetStatus(answer), words, answer.source);
});
