/*
 * Decodes the request parts every route shares and sends answers through Call. json_reply and
 * error both end in send, which adds every cookie queued in set_cookies before handing the
 * response to respond. Query text becomes decoded key/value pairs in arrival order, which param
 * reads last-wins. parse_body measures bracket depth on the raw text first, then parses without
 * exceptions and turns a failed parse into an invalid refusal.
 */
#include "http/request.h"

#include "zavo/percent.h"

namespace zavo::vaultsim {
namespace {

// Deeper JSON than any request needs is refused before parsing: nesting costs stack depth in
// every later step that walks the value.
bool nested_too_deep(const std::string& text, int limit = 32) {
  int depth = 0;
  // Brackets inside strings do not count, and a backslash makes the next character inert, so an
  // escaped quote does not end the string; the text {"a":"[[["} reaches depth 1 only.
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

void Call::send(Response response) {
  // insert rather than set, so each queued cookie becomes its own Set-Cookie field.
  for (auto& c : set_cookies) response.insert(http::field::set_cookie, c);
  respond(std::move(response));
}

void Call::json_reply(const json& value, http::status status) {
  send(json_response(status, to_text(value)));
}

void Call::error(int status, const std::string& message) {
  json_reply({{"error", message}}, static_cast<http::status>(status));
}

std::string to_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  auto decoded = zavo::percent_decode(text, plus_is_space ? PlusSign::space : PlusSign::kept);
  if (!decoded) refuse(Refusal::invalid, "Malformed percent-encoding in the address.");
  return *decoded;
}

Params parse_pairs(std::string_view text) {
  Params params;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    // After the last '&' the text becomes empty and the loop ends; the empty pair between the two
    // '&' of a=1&&b=2 is skipped.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq), true);
    // A pair without '=' keeps its key with an empty value: flag gives (flag, "").
    std::string value =
        eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1), true);
    params.emplace_back(std::move(key), std::move(value));
  }
  return params;
}

std::string param(const Params& params, const std::string& key) {
  std::string value;
  // No early exit: in a=1&a=2 the later pair wins, giving 2.
  for (auto& [k, v] : params)
    if (k == key) value = v;
  return value;
}

std::string cookie(const Request& request, const std::string& name) {
  auto it = request.find(http::field::cookie);
  if (it == request.end()) return {};
  std::string_view header(it->value().data(), it->value().size());
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // The name must be followed at once by '=', so asking for a does not match the part ab=1.
    if (part.size() > name.size() && part.substr(0, name.size()) == name &&
        part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
  }
  return {};
}

json parse_body(const std::string& text) {
  if (nested_too_deep(text)) refuse(Refusal::invalid, "The request body is nested too deeply.");
  json body = json::parse(text, nullptr, false);
  if (body.is_discarded()) refuse(Refusal::invalid, "The request body is not valid JSON.");
  return body;
}

bool constant_time_equal(const std::string& typed, const std::string& secret) {
  // A length mismatch is recorded up front, and the loop always covers the whole secret, reading 0
  // past the end of typed, so the time depends on the secret's length alone.
  unsigned diff = typed.size() == secret.size() ? 0u : 1u;
  for (std::size_t i = 0; i < secret.size(); ++i)
    diff |= static_cast<unsigned char>(secret[i]) ^
            static_cast<unsigned char>(i < typed.size() ? typed[i] : 0);
  return diff == 0;
}

std::string too_many_failures(int wait_seconds) {
  return "Too many failed sign-ins. Try again in " + std::to_string(wait_seconds) +
         (wait_seconds == 1 ? " second." : " seconds.");
}

}  // namespace zavo::vaultsim
