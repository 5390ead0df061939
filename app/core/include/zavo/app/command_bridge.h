// The command bridge: the application's six commands by name, argument decoding, and the one
// reply each invocation gets. Plain C++; the window carries invocations and replies to the page.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "zavo/app/commands.h"
#include "zavo/result.h"

namespace zavo::app {

using Json = nlohmann::json;

// A call whose arguments came as raw bytes instead of JSON.
struct BytesPayload {
  std::vector<std::uint8_t> bytes;
};
using InvokeArgs = std::variant<Json, BytesPayload>;

struct Reply {
  bool ok = false;
  Json value;
};

// Accepts exactly one outcome; later ones are dropped.
class ReplyChannel {
 public:
  ReplyChannel() = default;
  explicit ReplyChannel(std::function<void(Reply)> sink) : sink_(std::move(sink)) {}
  void resolve(Json value) { send({true, std::move(value)}); }
  void reject(Json value) { send({false, std::move(value)}); }

 private:
  void send(Reply reply) {
    if (!sink_) return;
    auto sink = std::move(sink_);
    sink_ = nullptr;
    sink(std::move(reply));
  }
  std::function<void(Reply)> sink_;
};

struct Invocation {
  std::string command;
  InvokeArgs args;
  const CommandContext* context = nullptr;
  ReplyChannel reply;
};

inline constexpr std::array<std::string_view, 6> kAppCommands = {
    "open_file",      "reveal_file",    "relaunch_app",
    "get_server_url", "set_server_url", "clear_server_url"};

// Handles an invocation addressed to the application. True when the name is one of the six: the
// reply has then been sent (or the process is ending, for relaunch_app). False when no command has
// the name: nothing has been sent and the shell answers instead.
bool dispatch_command(Invocation& invocation);

// Decodes the required string argument `key` of `command`; failures read
// "invalid args `{key}` for command `{command}`: {reason}".
Result<std::string> decode_string_arg(std::string_view command, std::string_view key,
                                      const InvokeArgs& args);

// Decodes a required argument of any JSON type that `accepts` allows; `expected` names it.
Result<Json> decode_arg(std::string_view command, std::string_view key, const InvokeArgs& args,
                        bool (*accepts)(const Json&), std::string_view expected);

}  // namespace zavo::app
