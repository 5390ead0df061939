import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createApi, SIGN_IN_MESSAGE, UNREADABLE_MESSAGE } from '../../../ui/js/core/api.js';
import { Store } from '../../../ui/js/core/store.js';

/** An api over a fetch that answers from a table and records what it was sent. */
function setup(answer, { search = '?q=dragon&species=A' } = {}) {
  const store = new Store();
  const sent = [];
  const visits = [];
  const inFlightSeen = [];
  const fetch = async (url, init) => {
    sent.push({ url, init });
    inFlightSeen.push(store.state.inFlight);
    const { status = 200, body } = typeof answer === 'function' ? answer(url, init) : answer;
    const text = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
    return new Response(text, { status });
  };
  const api = createApi({
    store, fetch, here: () => `/${search}`, navigate: (url) => visits.push(url), now: () => 5000,
  });
  return { api, store, sent, visits, inFlightSeen };
}

test('a GET passes options through and gives the parsed answer', async () => {
  const { api, sent, store } = setup({ body: { assets: [] } });
  const controller = new AbortController();
  assert.deepEqual(await api('/api/catalog?q=x', undefined, { signal: controller.signal }), { assets: [] });
  assert.equal(sent[0].init.method, 'GET');
  assert.equal(sent[0].init.signal, controller.signal);
  assert.equal(sent[0].init.body, undefined);
  assert.equal(store.state.inFlight, 0);
});

test('a change is a JSON POST counted in flight until it ends, whatever happens', async () => {
  for (const answer of [{ body: { ok: true } }, { status: 409, body: { error: 'Version conflict.' } }]) {
    const { api, sent, store, inFlightSeen } = setup(answer);
    await api('/api/collections', { name: 'Heroes' }).catch(() => {});
    assert.equal(sent[0].init.method, 'POST');
    assert.equal(sent[0].init.headers['Content-Type'], 'application/json');
    assert.equal(sent[0].init.body, '{"name":"Heroes"}');
    assert.deepEqual(inFlightSeen, [1]);
    assert.equal(store.state.inFlight, 0);
  }
});

test('failures carry the server message, or the status when there is none', async () => {
  const cases = [
    [{ status: 409, body: { error: 'Version conflict.' } }, 'Version conflict.'],
    [{ status: 500 }, 'Request failed (500).'],
    [{ status: 401, body: { error: 'Wrong role.' } }, 'Wrong role.'],
  ];
  for (const [answer, message] of cases) {
    const { api, visits } = setup(answer);
    await assert.rejects(api('/api/me'), { message });
    assert.deepEqual(visits, []);
  }
});

test('401 with login sends the page to sign in with its path and query', async () => {
  const { api, visits } = setup({ status: 401, body: { error: 'Sign in.', login: true } });
  await assert.rejects(api('/api/catalog'), { message: SIGN_IN_MESSAGE, status: 401 });
  assert.deepEqual(visits, [`/login?returnTo=${encodeURIComponent('/?q=dragon&species=A')}`]);
});

test('only a successful single-asset bulk change is remembered for undo', async () => {
  const cases = [
    ['/api/bulk', { items: [{ id: 'a1', version: 4 }], patch: {} }, 200, { id: 'a1', version: 5, at: 5000 }],
    ['/api/bulk', { items: [{ id: 'a1', version: 4 }, { id: 'a2', version: 1 }] }, 200, null],
    ['/api/bulk', { items: [{ id: 'a1', version: 4 }] }, 409, null],
    ['/api/collections', { items: [{ id: 'a1', version: 4 }] }, 200, null],
  ];
  for (const [url, body, status, undoable] of cases) {
    const { api, store } = setup({ status, body: status === 200 ? {} : { error: 'Conflict.' } });
    await api(url, body).catch(() => {});
    assert.deepEqual(store.state.undoable, undoable, `${url} ${body.items.length} ${status}`);
  }
});

test('a success answer that is not JSON fails; an empty one is no answer', async () => {
  const page = setup({ status: 200, body: '<html>Gateway page</html>' });
  await assert.rejects(page.api('/api/catalog'), { message: UNREADABLE_MESSAGE, status: 200 });
  const cut = setup({ status: 200, body: '{"assets": [' });
  await assert.rejects(cut.api('/api/bulk', { items: [{ id: 'a1', version: 1 }] }), { message: UNREADABLE_MESSAGE });
  assert.equal(cut.store.state.undoable, null, 'a change whose answer cannot be read is not offered for undo');
  assert.equal(cut.store.state.inFlight, 0);
  assert.equal(await setup({ status: 200 }).api('/api/session/activity', {}), null);
});
