/*
 * Checks that a request head is framed unambiguously and addressed to this proxy's own loopback
 * authority, and maps each refusal to a status and text. check_request_head fills the caller's
 * origin_target with the target in origin form, and its Refusal goes to answer_for for the answer.
 */
#include "request_checks.h"

#include <algorithm>
#include <cctype>

namespace zavo::proxy {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool all_digits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// Only unreadable_body takes its text from `detail`; a value outside the listed cases gets a plain
// 400.
Answer answer_for(Refusal refusal, std::string_view detail) {
  switch (refusal) {
    case Refusal::bad_framing:
      return {http::status::bad_request, "bad request framing"};
    case Refusal::bad_host:
      return {http::status::bad_request, "bad or missing host"};
    case Refusal::foreign_host:
      return {http::status::forbidden, "forbidden: this server only answers its own window"};
    case Refusal::foreign_origin:
      return {http::status::forbidden, "forbidden: request from another origin"};
    case Refusal::uri_too_long:
      return {http::status::uri_too_long, "request line too long"};
    case Refusal::headers_too_large:
      return {http::status::request_header_fields_too_large, "request headers too large"};
    case Refusal::body_too_large:
      return {http::status::bad_request, "length limit exceeded"};
    case Refusal::unreadable_body:
      return {http::status::bad_request, std::string(detail)};
  }
  return {http::status::bad_request, "bad request"};
}

// True when a line break is followed by a space or tab, which makes a folded header line: "A:
// b\r\n c" is refused, while the head's closing "\r\n\r\n" is not.
bool has_obs_fold(std::string_view raw) {
  for (std::size_t at = raw.find("\r\n"); at != std::string_view::npos;
       at = raw.find("\r\n", at + 2)) {
    if (at + 2 < raw.size() && (raw[at + 2] == ' ' || raw[at + 2] == '\t')) return true;
  }
  return false;
}

// Case-insensitive, with the port required: for port 8080, "LocalHost:8080" matches, while
// "localhost" and "[::1]:8080" do not.
bool is_own_authority(std::string_view host, unsigned port) {
  std::string h = lower(trim(host));
  std::string p = ":" + std::to_string(port);
  return h == "127.0.0.1" + p || h == "localhost" + p;
}

bool is_own_origin(std::string_view origin, unsigned port) {
  std::string o = lower(trim(origin));
  return o.starts_with("http://") && is_own_authority(std::string_view(o).substr(7), port);
}

std::optional<Refusal> check_request_head(const http::request_header<>& head, unsigned port,
                                          std::string& origin_target) {
  // Transfer-Encoding: only on HTTP/1.1, never with Content-Length, and ending in "chunked";
  // anything else leaves the body's end open to interpretation.
  std::string codings;
  std::size_t te_count = 0;
  // Repeated Transfer-Encoding fields are joined so the last coding is found across them: "gzip"
  // then "chunked" gives "gzip,chunked", whose last coding is "chunked".
  for (auto& f : head) {
    if (f.name() == http::field::transfer_encoding) {
      ++te_count;
      if (!codings.empty()) codings += ",";
      codings += std::string(f.value());
    }
  }
  std::size_t cl_count = head.count(http::field::content_length);
  if (te_count) {
    if (head.version() < 11 || cl_count) return Refusal::bad_framing;
    std::string_view list(codings);
    auto comma = list.rfind(',');
    std::string last = lower(trim(comma == std::string_view::npos ? list : list.substr(comma + 1)));
    if (last != "chunked") return Refusal::bad_framing;
  }
  if (cl_count > 1) return Refusal::bad_framing;
  // Digits only, after trimming: "12, 12" and "+5" are refused.
  if (cl_count == 1 && !all_digits(trim(head[http::field::content_length]))) {
    return Refusal::bad_framing;
  }

  if (head.count(http::field::host) != 1) return Refusal::bad_host;

  std::string_view target = head.target();
  std::string scheme_probe = lower(target.substr(0, 8));
  if (scheme_probe.starts_with("http://") || scheme_probe.starts_with("https://")) {
    std::size_t start = target.find("://") + 3;
    std::size_t end = target.find_first_of("/?", start);
    std::string_view authority =
        target.substr(start, end == std::string_view::npos ? end : end - start);
    if (!is_own_authority(authority, port)) return Refusal::bad_host;
    origin_target = end == std::string_view::npos ? "/" : std::string(target.substr(end));
    if (origin_target.front() == '?') origin_target.insert(0, "/");
  } else {
    origin_target = std::string(target);
  }

  // The Host field must name this proxy even when an absolute target has already passed.
  if (!is_own_authority(head[http::field::host], port)) return Refusal::foreign_host;
  return std::nullopt;
}

}  // namespace zavo::proxy
