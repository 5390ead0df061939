// Where an installed build keeps its data: <prefix>/share/zavo-rader beside <prefix>/bin, found
// from the running executable's own location so that any install prefix works.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>

#include <cstdint>
#include <string>
#endif

namespace zavo {

// The directory holding the running executable; absent when the system cannot say.
inline std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
#ifdef __APPLE__
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  auto exe = std::filesystem::canonical(buffer.c_str(), ec);
#else
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
  if (ec) return std::nullopt;
  return exe.parent_path();
}

// <executable dir>/../share/zavo-rader when it is a directory, normalised; else absent (a build
// tree, or a bundle that keeps its data elsewhere).
inline std::optional<std::filesystem::path> installed_data_dir() {
  auto bin = executable_dir();
  if (!bin) return std::nullopt;
  std::error_code ec;
  auto data = (*bin / ".." / "share" / "zavo-rader").lexically_normal();
  if (!std::filesystem::is_directory(data, ec)) return std::nullopt;
  return data;
}

}  // namespace zavo
