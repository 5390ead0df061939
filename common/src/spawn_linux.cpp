// Linux: every descriptor from 3 up is closed in the child.
#include "spawn_platform.h"

namespace zavo {

int keep_only_standard_streams(posix_spawnattr_t&, posix_spawn_file_actions_t& actions) {
  return posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

}  // namespace zavo
