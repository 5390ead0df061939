// The platform's way to open a local file or reveal it in the file manager; one file per platform.
#pragma once

#include <string>

#include "zavo/result.h"

namespace zavo::nas {

enum class OpenAction { open, reveal };

// Starts the tool for `local_path` (absolute and canonical) and returns once it has started.
Result<void> start_open_tool(OpenAction action, const std::string& local_path);

}  // namespace zavo::nas
