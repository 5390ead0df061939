// One request on its way through the server, and the decoding every route shares: the address
// and its query, cookies, and the JSON body (its nesting limited before it is parsed).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "catalog/store.h"
#include "http/server.h"

namespace zavo::vaultsim {

struct Call {
  Request request;
  Respond respond;
  Client client;
  std::string path;
  Params params;
  json body;
  // The parts of the path a route's "*" segments matched, in order.
  std::vector<std::string> args;
  const User* user = nullptr;
  bool studio_user = false;
  std::vector<std::string> set_cookies;

  bool is_post() const { return request.method() == http::verb::post; }
  void send(Response response);
  void json_reply(const json& value, http::status status = http::status::ok);
  void error(int status, const std::string& message);
};

inline constexpr const char* kSessionCookie = "zavo_session";
inline constexpr const char* kLocalUserCookie = "zavo_local_user";

// JSON as answer text; text that is not UTF-8 is replaced rather than refused.
std::string to_text(const json& value);
// Refuses (invalid) a malformed escape.
std::string percent_decode(std::string_view text, bool plus_is_space);
Params parse_pairs(std::string_view text);
// The last value of `key`, or "".
std::string param(const Params& params, const std::string& key);
std::string cookie(const Request& request, const std::string& name);
// A JSON request body; refuses (invalid) one nested deeper than any request needs, before parsing.
json parse_body(const std::string& text);
// Compares a typed secret with the real one in time that does not depend on where they differ.
bool constant_time_equal(const std::string& typed, const std::string& secret);
std::string too_many_failures(int wait_seconds);

}  // namespace zavo::vaultsim
