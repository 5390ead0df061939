// The platform part of starting a child process; one implementation per platform.
#pragma once

#include <spawn.h>

namespace zavo {

// Arranges that the child inherits standard input, output and error and no other descriptor.
// Returns 0 or an error number.
int keep_only_standard_streams(posix_spawnattr_t& attr, posix_spawn_file_actions_t& actions);

}  // namespace zavo
