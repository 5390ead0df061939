// Why the library could not load, in words: which address was tried and what went wrong there.

/** What the proxy's text for a failed forward begins with. */
const GATEWAY_PREFIX = 'upstream: ';

/**
 * What went wrong, one of:
 * `unreachable` (refused, reset, the name not found), `timeout`, `tls`, `redirects`, `address`
 * (the URL cannot be used), `unknown-gateway` (the proxy could not forward, without saying why),
 * `not-vault` (a server answered, but not with the vault's answers), `answered` (the vault answered
 * with an error of its own), `no-answer` (nothing answered the page at all).
 * @typedef {'unreachable' | 'timeout' | 'tls' | 'redirects' | 'address' | 'unknown-gateway'
 *   | 'not-vault' | 'answered' | 'no-answer'} FailureKind
 */

const UPSTREAM_KINDS = new Set(['unreachable', 'timeout', 'tls', 'redirects', 'address']);

const REASONS = Object.freeze({
  unreachable: 'the connection was refused, or no server was found at that name',
  timeout: 'the server did not answer in time (timed out)',
  tls: 'the secure connection (TLS) failed: the server\'s certificate or protocol was not accepted',
  redirects: 'the server sent the request on too many times (redirects)',
  address: 'that address cannot be used as a server address',
  'unknown-gateway': 'the server could not be reached',
  'not-vault': 'a server answered, but it is not a vault server',
  'no-answer': 'nothing answered',
});

/**
 * The failure of a request as the request helper reports it (`ApiError`: status, body, upstream).
 * @param {unknown} error
 * @returns {{kind: FailureKind, tried: string, message: string}} `tried` is the address the proxy
 *   named in its text ('' when it named none)
 */
export function classifyLoadFailure(error) {
  const err = /** @type {{status?: number, body?: unknown, upstream?: string, message?: string}} */ (error ?? {});
  const message = typeof err.message === 'string' ? err.message : '';
  const status = typeof err.status === 'number' ? err.status : 0;
  if (!status) return { kind: 'no-answer', tried: '', message };
  const text = typeof err.body === 'string' ? err.body : '';
  const gateway = status === 502 && text.startsWith(GATEWAY_PREFIX);
  const tried = gateway ? triedAddress(text) : '';
  if (err.upstream && UPSTREAM_KINDS.has(err.upstream)) {
    return { kind: /** @type {FailureKind} */ (err.upstream), tried, message };
  }
  if (gateway) return { kind: 'unknown-gateway', tried, message };
  // The vault answers every request with JSON; a page, an empty answer or "not found" means
  // something else listens there.
  const json = err.body !== null && typeof err.body === 'object';
  if (!json || status === 404) return { kind: 'not-vault', tried: '', message };
  return { kind: 'answered', tried: '', message };
}

/**
 * The server's base address in the proxy's text: "upstream: … for url (http://host/api/…)".
 * @param {string} text
 */
export function triedAddress(text) {
  const match = /for url \((\S+?)\)$/.exec(text.trim());
  if (!match) return '';
  const url = match[1];
  const cut = url.search(/\/(api\/|api$|healthz)/);
  return cut > 0 ? url.slice(0, cut) : url;
}

/**
 * The sentence under "The library could not load…".
 * @param {{kind: FailureKind, message?: string}} failure
 * @param {string} address the address tried, '' when unknown
 */
export function loadFailureSentence({ kind, message = '' }, address) {
  if (kind === 'answered') {
    const said = message ? `: ${message.replace(/\.$/, '')}` : '';
    return address ? `The vault server at ${address} answered with an error${said}.` : `The vault server answered with an error${said}.`;
  }
  const reason = REASONS[kind];
  if (address) return `Tried ${address}: ${reason}.`;
  return `${reason[0].toUpperCase()}${reason.slice(1)}.`;
}
