// The user's cache folder on Linux and other XDG desktops.
#include <cstdlib>

#include "preview_cache.h"

namespace zavo::proxy {

std::optional<std::filesystem::path> user_cache_folder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // The XDG rules ignore a relative value.
  if (xdg && *xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "com.zavo.vault";
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / ".cache" / "com.zavo.vault";
}

}  // namespace zavo::proxy
