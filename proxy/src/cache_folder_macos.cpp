// The user's cache folder on macOS.
#include <cstdlib>

#include "preview_cache.h"

namespace zavo::proxy {

std::optional<std::filesystem::path> user_cache_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / "Library" / "Caches" / "com.zavo.vault";
}

}  // namespace zavo::proxy
