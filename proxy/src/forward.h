// Forwarding of /api/* and /healthz to the vault server: what goes out and what comes back.
#pragma once

#include <boost/beast/http.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "upstream.h"
#include "zavo/proxy.h"

namespace zavo::proxy {

namespace http = boost::beast::http;

// Shared read-only by every forwarded request of one worker.
struct ProxyState {
  std::string upstream_url;
  UpstreamClient* http_client = nullptr;  // the worker's own client; the worker owns it
  // The upstream URL parses as an http(s) URL with a host; then each request's URL needs no
  // parsing of its own before it goes to the client.
  bool upstream_usable = false;

  static ProxyState make(std::string upstream_url, UpstreamClient* client);
};

// "/api/" followed by at least one character, or exactly "/healthz" or "/login"; the query
// takes no part.
bool is_forwarded_path(std::string_view path);

// The path with "." and ".." segments removed (RFC 3986, section 5.2.4); "%2e" counts as ".".
std::string without_dot_segments(std::string_view path);

// The nine connection-scoped names, compared in lower case.
bool is_connection_scoped(std::string_view name);

// The upstream URL without trailing "/" followed by the request's raw path and query.
std::string target_url(std::string_view upstream_url, std::string_view target);

// Starts passing `request` (with its origin-form `target`) on to the vault server; the answer
// arrives through `exchange`.
void forward_request(const std::shared_ptr<const ProxyState>& state,
                     http::request<http::string_body>&& request, std::string_view target,
                     const std::shared_ptr<Exchange>& exchange);

// How the proxy frames a forwarded body towards the window.
enum class BodyFraming { none, length, chunked, until_close };

// The status line and headers sent to the window for the vault server's head. Drops the
// connection-scoped headers; the body keeps the vault server's length only where that length
// framed it (no transfer-encoding, exactly one length), else the proxy frames it itself:
// chunked, or until close for HTTP/1.0.
std::string response_head_text(const ResponseHead& head, bool request_was_head, unsigned version,
                               bool& keep_alive, BodyFraming& framing);

}  // namespace zavo::proxy
