// Opening a file, a folder or a web address with the program the desktop opens it with.
#pragma once

#include <string>

#include "zavo/result.h"

namespace zavo {

// Starts the desktop's opener for `target` (xdg-open on Linux, open on macOS) and returns once it
// has started. A non-empty `program` is started in its place with `target` as its one argument:
// tests name a program there that records what would have opened.
Result<void> open_with_system_program(const std::string& target, const std::string& program = {});

}  // namespace zavo
