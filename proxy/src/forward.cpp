/*
 * Decides which request paths go to the vault server, turns a window request into an
 * UpstreamRequest for the worker's client, and turns the vault server's response head back into
 * text for the window. routes_to_forwarder runs first on the raw path, resolving dot segments only
 * when the path holds a '.' or '%'. forward_request then copies the method, URL and end-to-end
 * headers. After the head arrives, response_head_text picks the body framing and keep-alive
 * outcome that the caller uses to send the body.
 */
#include "forward.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace zavo::proxy {

namespace {

// ASCII case-insensitive equality; the unsigned char cast keeps std::tolower defined for bytes
// above 0x7F.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The base URL is checked once here with "/" as target, so later requests can rely on
// upstream_usable instead of reparsing.
ProxyState ProxyState::make(std::string upstream_url, UpstreamClient* client) {
  bool usable = parse_target_url(target_url(upstream_url, "/")).ok();
  return ProxyState{std::move(upstream_url), client, usable};
}

bool is_forwarded_path(std::string_view path) {
  // "/login" is the vault server's sign-in page, where its 401 answers send the window; it
  // must come from the vault server through this one origin for sign-in to work at all.
  return (path.starts_with("/api/") && path.size() > 5) || path == "/healthz" || path == "/login";
}

// Example: "/api/../x" keeps "api", ".." pops it, then keeps "x", giving "/x". A ".." with nothing
// kept is dropped, and empty segments are kept, so "/a//b" stays "/a//b".
std::string without_dot_segments(std::string_view path) {
  auto is_dot = [](std::string_view seg) { return seg == "." || iequals(seg, "%2e"); };
  auto is_dot_dot = [](std::string_view seg) {
    return seg == ".." || iequals(seg, ".%2e") || iequals(seg, "%2e.") || iequals(seg, "%2e%2e");
  };
  std::vector<std::string_view> kept;
  bool trailing_slash = false;
  std::string_view rest = path.starts_with('/') ? path.substr(1) : path;
  for (;;) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    bool last = slash == std::string_view::npos;
    // Only the final segment decides the trailing slash: "/a/." gives "/a/", but "/a/./b" gives
    // "/a/b".
    trailing_slash = false;
    if (is_dot(seg)) {
      trailing_slash = true;
    } else if (is_dot_dot(seg)) {
      if (!kept.empty()) kept.pop_back();
      trailing_slash = true;
    } else {
      kept.push_back(seg);
    }
    if (last) break;
    rest = rest.substr(slash + 1);
  }
  std::string out;
  for (auto seg : kept) {
    out += '/';
    out += seg;
  }
  // An empty result, as from "" or "/..", becomes "/".
  if (trailing_slash || out.empty()) out += '/';
  return out;
}

bool routes_to_forwarder(std::string_view raw_path) {
  // Without '.' or '%' no dot segment can exist, so the raw path is checked as it stands.
  if (raw_path.find('.') == std::string_view::npos && raw_path.find('%') == std::string_view::npos)
    return is_forwarded_path(raw_path);
  return is_forwarded_path(without_dot_segments(raw_path));
}

bool is_connection_scoped(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kNames = {"connection",
                                                             "keep-alive",
                                                             "proxy-authenticate",
                                                             "proxy-authorization",
                                                             "proxy-connection",
                                                             "te",
                                                             "trailer",
                                                             "transfer-encoding",
                                                             "upgrade"};
  return std::any_of(kNames.begin(), kNames.end(), [&](auto n) { return iequals(n, name); });
}

std::string target_url(std::string_view upstream_url, std::string_view target) {
  while (!upstream_url.empty() && upstream_url.back() == '/') upstream_url.remove_suffix(1);
  std::string url(upstream_url);
  url += target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
  return url;
}

void forward_request(const std::shared_ptr<const ProxyState>& state,
                     http::request<http::string_body>&& request, std::string_view target,
                     const std::shared_ptr<Exchange>& exchange) {
  UpstreamRequest out;
  out.method = std::string(request.method_string());
  out.url = target_url(state->upstream_url, target);

  // Names in the order they first appear, each with all of its values in order.
  std::vector<std::string_view> names;
  // Collected case-insensitively, so "Accept" and "accept" form one name, and its values go out
  // under the first spelling seen.
  for (auto& f : request) {
    auto name = f.name_string();
    if (std::none_of(names.begin(), names.end(), [&](auto n) { return iequals(n, name); })) {
      names.push_back(name);
    }
  }
  for (auto name : names) {
    // The body's length is curl's to send (it frames the body it sends, also after a redirect),
    // and "100 Continue" has been answered here already.
    if (is_connection_scoped(name) || iequals(name, "host") || iequals(name, "content-length") ||
        iequals(name, "expect"))
      continue;
    for (auto& f : request) {
      if (iequals(f.name_string(), name))
        out.headers.emplace_back(std::string(name), std::string(f.value()));
    }
  }
  // A body counts as present only when the request framed one by length or chunking.
  out.has_body = request.has_content_length() || request.chunked();
  out.body = std::move(request.body());
  out.base_checked = state->upstream_usable;
  state->http_client->start(exchange, std::move(out));
}

std::string response_head_text(const ResponseHead& head, bool request_was_head, unsigned version,
                               bool& keep_alive, BodyFraming& framing) {
  std::string text = "HTTP/1.1 " + std::to_string(head.status) + " ";
  auto reason = http::obsolete_reason(static_cast<http::status>(head.status));
  text.append(reason.data(), reason.size());
  text += "\r\n";
  // A length sent beside a transfer-encoding, or twice, did not frame what curl received: the
  // window would take the rest of the body for another answer.
  std::size_t lengths = 0;
  bool encoded = false;
  for (auto& [name, value] : head.headers) {
    lengths += iequals(name, "content-length");
    encoded = encoded || iequals(name, "transfer-encoding");
  }
  bool has_length = lengths == 1 && !encoded;
  for (auto& [name, value] : head.headers) {
    if (is_connection_scoped(name)) continue;
    if (!has_length && iequals(name, "content-length")) continue;
    text += name;
    text += ": ";
    text += value;
    text += "\r\n";
  }
  // HEAD answers, 1xx, 204 and 304 carry no body whatever their headers say.
  bool no_body = request_was_head || head.status < 200 || head.status == 204 || head.status == 304;
  if (no_body) {
    framing = BodyFraming::none;
  } else if (has_length) {
    framing = BodyFraming::length;
  } else if (version >= 11) {
    framing = BodyFraming::chunked;
    text += "transfer-encoding: chunked\r\n";
  } else {
    framing = BodyFraming::until_close;
    keep_alive = false;
  }
  if (!keep_alive) {
    text += "connection: close\r\n";
  } else if (version < 11) {
    text += "connection: keep-alive\r\n";
  }
  text += "\r\n";
  return text;
}

}  // namespace zavo::proxy
