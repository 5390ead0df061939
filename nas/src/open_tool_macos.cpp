// macOS: the system's `open` tool opens a file with its application, `open -R` reveals it in the
// Finder.
#include "open_tool.h"
#include "spawn.h"
#include "zavo/nas.h"

namespace zavo::nas {

Result<void> start_open_tool(OpenAction action, const std::string& local_path) {
  return spawn_detached({"open", action == OpenAction::open ? "--" : "-R", local_path});
}

}  // namespace zavo::nas

namespace zavo::nas {

int keep_only_standard_streams(posix_spawnattr_t& attr, posix_spawn_file_actions_t& actions) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (int err = posix_spawn_file_actions_addinherit_np(&actions, fd)) return err;
  }
  short flags = 0;
  posix_spawnattr_getflags(&attr, &flags);
  return posix_spawnattr_setflags(&attr, flags | POSIX_SPAWN_CLOEXEC_DEFAULT);
}

}  // namespace zavo::nas
