import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readSetup, readCreatedInvitation } from '../../../ui/js/vault/vault_admin.js';

test('answers: a setup never carries a secret back; defaults fill what is missing', () => {
  const setup = readSetup({ clientSecret: 'leaked', googleSecretConfigured: true });
  assert.equal('clientSecret' in setup, false);
  assert.equal(setup.sessionIdleDays, 7);
  assert.equal(setup.sessionMaxDays, 30);
  assert.equal(setup.archiveLimitMB, 512);
  assert.equal(setup.archiveBudgetGB, 20);
  assert.equal(readSetup({ archiveLimitMB: 0 }).archiveLimitMB, 0);
  assert.deepEqual(readCreatedInvitation({ invitation: { id: 'inv-1', email: 'g@x.org' }, code: 'AB', link: '/invite?code=AB' }),
    { invitation: { id: 'inv-1', email: 'g@x.org', role: '', revokedAt: null, redeemedAt: null, accessExpires: null, expires: null },
      email: 'g@x.org', code: 'AB', link: '/invite?code=AB' });
});
