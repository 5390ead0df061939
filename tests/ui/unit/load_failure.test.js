import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ApiError } from '../../../ui/js/core/api.js';
import { classifyLoadFailure, loadFailureSentence, triedAddress } from '../../../ui/js/core/load_failure.js';

const sent = (url) => `upstream: error sending request for url (${url})`;

test('a failed first load says which address was tried and what went wrong there, in words', () => {
  const rows = [
    // [what failed, the address the window's settings give, the sentence]
    [new ApiError('Request failed (502).', 502, sent('http://10.0.0.5:4317/api/catalog?q=a'), 'unreachable'), '',
      'Tried http://10.0.0.5:4317: the connection was refused, or no server was found at that name.'],
    [new ApiError('Request failed (502).', 502, sent('https://vault.studio:4317/api/me'), 'timeout'), '',
      'Tried https://vault.studio:4317: the server did not answer in time (timed out).'],
    [new ApiError('Request failed (502).', 502, sent('https://vault.studio/api/me'), 'tls'), '',
      'Tried https://vault.studio: the secure connection (TLS) failed: the server\'s certificate or protocol was not accepted.'],
    [new ApiError('Request failed (502).', 502, sent('http://a/b/api/me'), 'redirects'), '',
      'Tried http://a/b: the server sent the request on too many times (redirects).'],
    // The address named by the proxy is the one the running proxy tried, before any newer setting.
    [new ApiError('Request failed (502).', 502, sent('http://old:4317/healthz'), 'unreachable'), 'http://new:4317',
      'Tried http://old:4317: the connection was refused, or no server was found at that name.'],
    // Without a URL in the proxy's text the window's setting names the address.
    [new ApiError('Request failed (502).', 502, 'upstream: builder error', 'address'), 'http://bad url',
      'Tried http://bad url: that address cannot be used as a server address.'],
    [new ApiError('Request failed (502).', 502, sent('http://10.0.0.5:4317/api/catalog'), ''), '',
      'Tried http://10.0.0.5:4317: the server could not be reached.'],
    // A server answered, but not as the vault does: a page, nothing, or "not found".
    [new ApiError('The studio service sent an answer the page cannot read.', 200, '<html>NAS admin</html>'), 'http://10.0.0.5',
      'Tried http://10.0.0.5: a server answered, but it is not a vault server.'],
    [new ApiError('Request failed (404).', 404, '<h1>Not Found</h1>'), 'http://10.0.0.5',
      'Tried http://10.0.0.5: a server answered, but it is not a vault server.'],
    [new ApiError('Not found.', 404, { error: 'Not found.' }), '', 'A server answered, but it is not a vault server.'],
    // A 502 of the server itself (no proxy text, no header) is the server's answer.
    [new ApiError('Request failed (502).', 502, '<html>Bad Gateway</html>'), 'http://10.0.0.5',
      'Tried http://10.0.0.5: a server answered, but it is not a vault server.'],
    [new ApiError('Catalog store locked.', 503, { error: 'Catalog store locked.' }), 'http://10.0.0.5',
      'The vault server at http://10.0.0.5 answered with an error: Catalog store locked.'],
    [new TypeError('Failed to fetch'), '', 'Nothing answered.'],
  ];
  for (const [error, setting, sentence] of rows) {
    const failure = classifyLoadFailure(error);
    assert.equal(loadFailureSentence(failure, failure.tried || setting), sentence, `${error.message} ${error.body}`);
  }
});

test('the address tried is the server\'s base, without the path the page asked for', () => {
  const rows = [
    [sent('http://10.0.0.5:4317/api/catalog?q=a'), 'http://10.0.0.5:4317'],
    [sent('http://10.0.0.5:4317/healthz'), 'http://10.0.0.5:4317'],
    [sent('http://h/vault/api/me'), 'http://h/vault'],
    ['upstream: error sending request', ''],
    ['upstream: builder error', ''],
  ];
  for (const [text, address] of rows) assert.equal(triedAddress(text), address, text);
});
