// dispatch_command: exact name match, argument decoding, one reply.
#include "zavo/app/command_bridge.h"

#include <algorithm>

namespace zavo::app {
namespace {

// For example, ("open_file", "path", "missing required key path") gives "invalid args `path` for
// command `open_file`: missing required key path". The reasons built in decode_arg repeat the
// command and key inside the tail.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(why);
}

// Success resolves with JSON null; failure rejects with the error text.
void answer(ReplyChannel& reply, Result<void> result) {
  if (result) {
    reply.resolve(nullptr);
  } else {
    reply.reject(result.error());
  }
}

// Runs a command that reads one string argument `key`.
template <typename Run>
void with_string_arg(Invocation& inv, std::string_view key, Run run) {
  auto arg = decode_string_arg(inv.command, key, inv.args);
  // On a decoding failure the reply is rejected and `run` never executes, so each invocation still
  // gets exactly one outcome.
  if (!arg) return inv.reply.reject(arg.error());
  run(*arg);
}

bool is_string(const Json& value) {
  return value.is_string();
}

}  // namespace

// For example, args {"path": 3} with is_string and "string" give "invalid args `path` for command
// `open_file`: invalid type: found JSON number, expected JSON string".
Result<Json> decode_arg(std::string_view command, std::string_view key, const InvokeArgs& args,
                        bool (*accepts)(const Json&), std::string_view expected) {
  // A bytes payload is refused for every key, whatever the command.
  if (std::holds_alternative<BytesPayload>(args)) {
    return Error{invalid_args(command, key,
                              "command " + std::string(command) + " expected a value for key " +
                                  std::string(key) + " but the IPC call used a bytes payload")};
  }
  const Json& json = std::get<Json>(args);
  // `find` is used only on objects. For any other JSON value the end iterator stands in, so the
  // single test below covers both "not an object" and "key absent".
  auto member = json.is_object() ? json.find(key) : json.end();
  if (!json.is_object() || member == json.end()) {
    return Error{invalid_args(
        command, key,
        "command " + std::string(command) + " missing required key " + std::string(key))};
  }
  if (!accepts(*member)) {
    return Error{invalid_args(command, key,
                              "invalid type: found JSON " + std::string(member->type_name()) +
                                  ", expected JSON " + std::string(expected))};
  }
  return *member;
}

Result<std::string> decode_string_arg(std::string_view command, std::string_view key,
                                      const InvokeArgs& args) {
  auto value = decode_arg(command, key, args, is_string, "string");
  if (!value) return Error{value.error()};
  return value->get<std::string>();
}

bool dispatch_command(Invocation& inv) {
  const std::string_view name = inv.command;
  // Names outside the six return false without touching the reply, leaving the answer to the
  // shell.
  if (std::find(kAppCommands.begin(), kAppCommands.end(), name) == kAppCommands.end()) return false;
  // A null context falls back to a default-constructed one, whose `relaunch` is empty.
  static const CommandContext kNoContext;
  const CommandContext& ctx = inv.context ? *inv.context : kNoContext;

  if (name == "open_file") {
    with_string_arg(inv, "path",
                    [&](const std::string& path) { answer(inv.reply, open_file(ctx, path)); });
  } else if (name == "reveal_file") {
    with_string_arg(inv, "path",
                    [&](const std::string& path) { answer(inv.reply, reveal_file(ctx, path)); });
  } else if (name == "relaunch_app") {
    // No reply is sent on this branch. A set `relaunch` ends the process, and an empty one does
    // nothing.
    relaunch_app(ctx);
  } else if (name == "get_server_url") {
    // Reading cannot fail, so this always resolves.
    inv.reply.resolve(get_server_url(ctx));
  } else if (name == "set_server_url") {
    with_string_arg(inv, "url", [&](const std::string& url) {
      auto stored = set_server_url(ctx, url);
      if (stored) {
        // Resolves with the normalized URL, which may differ from what the page sent.
        inv.reply.resolve(*stored);
      } else {
        inv.reply.reject(stored.error());
      }
    });
  } else if (name == "clear_server_url") {
    answer(inv.reply, clear_server_url(ctx));
  }
  // True for every one of the six names. Each branch except relaunch_app has sent exactly one
  // outcome by now.
  return true;
}

}  // namespace zavo::app
