// The application's commands as plain functions of a small context, so that they run and are
// tested without a window. What each does: server address (read, set, clear, relaunch) and NAS
// files (open, reveal).
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "zavo/result.h"
#include "zavo/settings.h"

namespace zavo::app {

// What commands reach of the shell: the configuration directory and the restart.
struct CommandContext {
  settings::AppContext app;
  // Ends this process after the shell's exit clean-up and starts the application anew.
  std::function<void()> relaunch;
};

Result<void> open_file(const CommandContext& ctx, const std::string& path);
Result<void> reveal_file(const CommandContext& ctx, const std::string& path);
// The six members of the server URL's resolution, nulls present, keys in ascending order.
nlohmann::json get_server_url(const CommandContext& ctx);
Result<std::string> set_server_url(const CommandContext& ctx, const std::string& url);
Result<void> clear_server_url(const CommandContext& ctx);
void relaunch_app(const CommandContext& ctx);

}  // namespace zavo::app
