// The shell's own commands and the route of a page invocation.
#include "zavo/app/shell.h"

#include <algorithm>

namespace zavo::app {
namespace {

// Builds the JSON object for a (width, height) pair, e.g. {1400, 900} becomes
// {"width":1400,"height":900}.
Json size_json(std::pair<int, int> size) {
  return {{"width", size.first}, {"height", size.second}};
}
Json position_json(std::pair<int, int> pos) {
  return {{"x", pos.first}, {"y", pos.second}};
}

// Type test handed to decode_arg. Only JSON integers pass, so 3.5 or the string "3" is refused
// with the "integer" label.
bool is_integer(const Json& value) {
  return value.is_number_integer();
}

// Both coordinates are decoded before the window is touched, so a missing or non-integer x or y
// returns that error and leaves the window where it was. On success the reply value is null.
Result<Json> set_position(const ShellConfiguration&, WebviewWindow& window,
                          const InvokeArgs& args) {
  constexpr std::string_view kName = "core:window|set_position";
  auto x = decode_arg(kName, "x", args, is_integer, "integer");
  if (!x) return Error{x.error()};
  auto y = decode_arg(kName, "y", args, is_integer, "integer");
  if (!y) return Error{y.error()};
  window.move_to(x->get<int>(), y->get<int>());
  return Json(nullptr);
}

// Catalogue of the shell's own commands. Reads of the application and window, and the developer
// tools toggle, belong to the default sets; closing and moving a window belong to none, so the
// permission table refuses them to every page.
constexpr CoreCommand kCoreCommands[] = {
    {"core:app|name",
     [](const ShellConfiguration& c, WebviewWindow&, const InvokeArgs&) -> Result<Json> {
       return Json(c.identity.product_name);
     }},
    {"core:app|version",
     [](const ShellConfiguration& c, WebviewWindow&, const InvokeArgs&) -> Result<Json> {
       return Json(c.identity.version);
     }},
    {"core:app|identifier",
     [](const ShellConfiguration& c, WebviewWindow&, const InvokeArgs&) -> Result<Json> {
       return Json(c.identity.identifier);
     }},
    {"core:window|title",
     [](const ShellConfiguration&, WebviewWindow& w, const InvokeArgs&) -> Result<Json> {
       return Json(w.title());
     }},
    {"core:window|inner_size",
     [](const ShellConfiguration&, WebviewWindow& w, const InvokeArgs&) -> Result<Json> {
       return size_json(w.inner_size());
     }},
    {"core:window|outer_position",
     [](const ShellConfiguration&, WebviewWindow& w, const InvokeArgs&) -> Result<Json> {
       return position_json(w.outer_position());
     }},
    {"core:webview|toggle_devtools",
     [](const ShellConfiguration&, WebviewWindow& w, const InvokeArgs&) -> Result<Json> {
       // Flips the developer tools according to their current state, so two calls in a row return
       // them to how they were.
       w.devtools_open() ? w.close_devtools() : w.open_devtools();
       return Json(nullptr);
     }},
    {"core:window|close",
     [](const ShellConfiguration&, WebviewWindow& w, const InvokeArgs&) -> Result<Json> {
       w.close_window();
       return Json(nullptr);
     }},
    {"core:window|set_position", set_position},
};

// Linear scan of the catalogue. The first entry with an equal name wins, and the returned pointer
// points into the static array, so it stays valid for the whole program. An unknown name gives
// null.
const CoreCommand* find_core_command(std::string_view name) {
  for (const auto& command : kCoreCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

std::span<const CoreCommand> core_commands() {
  return kCoreCommands;
}

// A name counts as known when it is in the application's list or in the core catalogue. Permission
// is not considered here.
bool is_known_command(std::string_view name) {
  return std::find(kAppCommands.begin(), kAppCommands.end(), name) != kAppCommands.end() ||
         find_core_command(name) != nullptr;
}

// The order matters: an unknown name is rejected as "not found" before any permission check, and a
// known one must pass the permission table before a core handler or the dispatcher sees it. Core
// commands run here and settle the reply themselves. Every other command goes to the dispatcher.
void route_invocation(Invocation& inv, const Caller& caller, WebviewWindow& window,
                      const ShellConfiguration& config, CommandDispatcher dispatcher) {
  if (!is_known_command(inv.command)) {
    return inv.reply.reject("Command " + inv.command + " not found");
  }
  if (auto allowed = check_permission(config.permissions, inv.command, caller); !allowed) {
    return inv.reply.reject(allowed.error());
  }
  if (const CoreCommand* core = find_core_command(inv.command)) {
    auto result = core->run(config, window, inv.args);
    // The handler's result settles the reply once, either resolving it with the value or rejecting
    // it with the error text.
    return result ? inv.reply.resolve(*result) : inv.reply.reject(result.error());
  }
  // A dispatcher that returns true has taken over the reply. A missing dispatcher, or one that
  // returns false, gets the same "not found" rejection as an unknown name.
  if (!dispatcher || !dispatcher(inv)) inv.reply.reject("Command " + inv.command + " not found");
}

}  // namespace zavo::app
