// Per-user configuration directory on Linux and other XDG desktops.
#include <cstdlib>

#include "zavo/settings.h"

namespace zavo::settings {

std::optional<std::filesystem::path> platform_config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The XDG rules ignore a relative value.
  if (xdg && *xdg && xdg[0] == '/') return std::filesystem::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / ".config" / kAppIdentifier;
}

}  // namespace zavo::settings
