// NAS file access: maps a file's path on the studio NAS onto this machine's mount of the share,
// checks it, and opens it with the system program or reveals it in the file manager.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zavo/result.h"

namespace zavo::nas {

inline constexpr std::string_view kNasPrefixEnv = "ZAVO_NAS_PATH_PREFIX";
inline constexpr std::string_view kMountPrefixEnv = "ZAVO_NAS_MOUNT_PREFIX";
inline constexpr std::string_view kDefaultNasPrefix = "/share/Art";
inline constexpr std::string_view kDefaultMountPrefix = "/Volumes/Art";

struct NasPathMapping {
  std::string nas_prefix;
  std::string mount_prefix;

  // Each variable verbatim when set and valid UTF-8, else its default. Read afresh on every call.
  static NasPathMapping from_env();
};

// The local path (absolute, canonical, existing) of the file that the UI names by `input`, or one
// of the user-facing messages. The mapping is read from the environment.
Result<std::string> resolve_local_path(std::string_view input);
Result<std::string> resolve_local_path(const NasPathMapping& mapping, std::string_view input);

// Resolves `nas_path` and opens the file with the system program (its default application), or
// shows it selected in the file manager. Returns once the program has started.
Result<void> open_file(std::string_view nas_path);
Result<void> reveal_file(std::string_view nas_path);
// Shows a file of this machine (absolute and canonical) selected in the file manager, as
// reveal_file does for a NAS file once mapped.
Result<void> reveal_local_file(const std::string& local_path);

// Path helpers with the mapping's path rules; exposed for the tests.
namespace path_rules {
bool equal(std::string_view a, std::string_view b);
bool lies_under(std::string_view path, std::string_view base);
bool has_parent(std::string_view path);
std::string parent(std::string_view path);
bool has_file_name(std::string_view path);
std::string file_name(std::string_view path);
std::string join(std::string_view a, std::string_view b);
}  // namespace path_rules

}  // namespace zavo::nas
