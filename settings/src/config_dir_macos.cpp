// Per-user configuration directory on macOS.
#include <cstdlib>

#include "zavo/settings.h"

namespace zavo::settings {

std::optional<std::filesystem::path> platform_config_dir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / "Library" / "Application Support" / kAppIdentifier;
}

}  // namespace zavo::settings
