// Starting another program: posix_spawnp with an argument vector, never a shell.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "zavo/result.h"

namespace zavo {

// Starts `argv[0]`, found through PATH, with the process's environment, without a shell and
// without waiting for it; the child is reaped in the background so that no zombie remains.
// A failure to start answers the system's text.
Result<void> spawn_detached(const std::vector<std::string>& argv);

// Starts `argv[0]` as spawn_detached does, then waits at most `limit` for it to end. Gives its
// exit status (128 + the signal's number for one ended by a signal), or nothing when it is still
// running; it is then reaped in the background. A failure to start answers the system's text.
Result<std::optional<int>> spawn_and_wait(const std::vector<std::string>& argv,
                                          std::chrono::milliseconds limit);

}  // namespace zavo
