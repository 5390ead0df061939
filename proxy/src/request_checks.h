// The request-head checks: what the proxy refuses before routing, and the one place that turns a
// refusal into an answer.
#pragma once

#include <boost/beast/http.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zavo::proxy {

namespace http = boost::beast::http;

enum class Refusal {
  bad_framing,        // request smuggling shapes RFC 9112 tells a server to refuse
  bad_host,           // missing, repeated, or an absolute-form target naming another host
  foreign_host,       // Host is not this proxy's own address (DNS rebinding)
  foreign_origin,     // a forwarded request sent by a page of another origin
  uri_too_long,       // request line over the header limit
  headers_too_large,  // header section over the header limit
  body_too_large,     // request body over 10 MiB
  unreadable_body,    // the request body could not be read
};

struct Answer {
  http::status status;
  std::string text;
};

// The status and plain-text body for a refusal; `detail` is the read failure's text where one
// applies.
Answer answer_for(Refusal refusal, std::string_view detail = {});

inline constexpr std::size_t kHeaderLimit = 64 * 1024;
inline constexpr std::size_t kBodyLimit = 10 * 1024 * 1024;

// Looks at the raw header section (request line through the last header line, without the
// final empty line) for obsolete line folding.
bool has_obs_fold(std::string_view raw_header);

// Checks a parsed request head: framing, Host, and an absolute-form target. On success the
// target to route on is returned in `origin_target` (origin-form).
std::optional<Refusal> check_request_head(const http::request_header<>& head, unsigned port,
                                          std::string& origin_target);

// True when `host` (a Host header value or an authority) names this proxy.
bool is_own_authority(std::string_view host, unsigned port);
// True when an Origin header value is this proxy's own origin.
bool is_own_origin(std::string_view origin, unsigned port);

}  // namespace zavo::proxy
