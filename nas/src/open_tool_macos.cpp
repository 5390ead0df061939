// macOS: the system's `open` tool opens a file with its application, `open -R` reveals it in the
// Finder.
#include "open_tool.h"
#include "zavo/nas.h"

namespace zavo::nas {

Result<void> start_open_tool(OpenAction action, const std::string& local_path) {
  return spawn_detached({"open", action == OpenAction::open ? "--" : "-R", local_path});
}

}  // namespace zavo::nas
