// macOS: the child inherits the three standard streams and nothing else.
#include "spawn_platform.h"

namespace zavo {

int keep_only_standard_streams(posix_spawnattr_t& attr, posix_spawn_file_actions_t& actions) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (int err = posix_spawn_file_actions_addinherit_np(&actions, fd)) return err;
  }
  short flags = 0;
  posix_spawnattr_getflags(&attr, &flags);
  return posix_spawnattr_setflags(&attr, flags | POSIX_SPAWN_CLOEXEC_DEFAULT);
}

}  // namespace zavo
