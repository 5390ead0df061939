import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sourceDescription } from '../../../ui/js/desktop/server_settings.js';

test('settings source descriptions', () => {
  assert.equal(sourceDescription({ source: 'env', env: 'http://10.0.0.9:4317' }),
    'Currently forced by the ZAVO_SERVER_URL environment variable (http://10.0.0.9:4317). Clear that variable to use this setting.');
  assert.equal(sourceDescription({ source: 'file', config_path: '/cfg/server.url', default: 'http://10.0.0.2:4317' }),
    'Saved in /cfg/server.url. Default is http://10.0.0.2:4317.');
  assert.equal(sourceDescription({ source: 'file', config_path: null, default: 'http://d' }),
    'Saved in the app config file. Default is http://d.');
  assert.equal(sourceDescription({ source: 'default' }), 'Using the built-in default (http://127.0.0.1:4317).');
});
