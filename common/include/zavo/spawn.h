// Starting another program: posix_spawnp with an argument vector, never a shell.
#pragma once

#include <string>
#include <vector>

#include "zavo/result.h"

namespace zavo {

// Starts `argv[0]`, found through PATH, with the process's environment, without a shell and
// without waiting for it; the child is reaped in the background so that no zombie remains.
// A failure to start answers the system's text.
Result<void> spawn_detached(const std::vector<std::string>& argv);

}  // namespace zavo
