// Start-up: the UI directory, the start-up line, and the setup hook that the shell calls once on
// its main thread after it has created the main window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zavo/app/shell.h"
#include "zavo/proxy.h"

namespace zavo::app {

inline constexpr std::string_view kUiDirEnv = "ZAVO_UI_DIR";

// ZAVO_UI_DIR (unchanged, when valid UTF-8); else <resources>/_up_/ui when it exists; else
// <resources>/ui; else "./ui".
proxy::UiDirectory resolve_ui_directory(const std::optional<std::filesystem::path>& resource_dir);

// "Zavo Rader client → upstream {url}, ui {dir}" and a line feed.
std::string startup_line(std::string_view server_url, const proxy::UiDirectory& ui_dir);

// Decides the server URL and UI directory, writes the start-up line, starts the local proxy on a
// thread of its own and hands it to the shell, waits at most 3 s for it to listen, and installs
// the menu.
Result<void> setup_hook(AppHandle& app);

}  // namespace zavo::app
