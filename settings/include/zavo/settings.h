// Which vault server URL is in force, and the one-value settings file that keeps the user's choice.
// No Qt here: the configuration directory is handed in by whoever owns the application context.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zavo/result.h"

namespace zavo::settings {

inline constexpr std::string_view kServerUrlEnv = "ZAVO_SERVER_URL";
inline constexpr std::string_view kSettingsFileName = "server.url";
inline constexpr std::string_view kAppIdentifier = "com.zavo.vault";

// The build-time default, set by the DEFAULT_SERVER_URL CMake cache entry.
std::string_view default_server_url();

enum class ServerUrlSource { env, file, default_url };

// "env", "file" or "default", as replies spell them.
std::string_view to_string(ServerUrlSource source);

struct ServerUrlResolution {
  std::string effective;
  ServerUrlSource source = ServerUrlSource::default_url;
  std::optional<std::string> env;
  std::optional<std::string> stored;
  std::string default_url;
  std::optional<std::string> config_path;
};

// What the operations ask of the application: its per-user configuration directory, if any.
struct AppContext {
  std::optional<std::filesystem::path> config_dir;
};

// The platform's per-user configuration directory joined with the application identifier
// (Linux: $XDG_CONFIG_HOME or ~/.config; macOS: ~/Library/Application Support); absent when
// the user's home cannot be found.
std::optional<std::filesystem::path> platform_config_dir();

std::optional<std::filesystem::path> settings_file_path(const AppContext& ctx);
std::optional<std::string> read_stored_server_url(const AppContext& ctx);
// The environment value: ZAVO_SERVER_URL exactly as set, unless unset, not UTF-8 or blank.
std::optional<std::string> env_server_url();
std::string effective_server_url(const AppContext& ctx);
ServerUrlResolution resolve_server_url(const AppContext& ctx);
Result<std::string> normalize_server_url(std::string_view text);
Result<void> store_server_url(const AppContext& ctx, std::string_view url);
Result<void> remove_stored_server_url(const AppContext& ctx);

}  // namespace zavo::settings
