// macOS: the system program (`open`) opens a file with its application; `open -R` reveals it in
// the Finder.
#include "open_tool.h"
#include "zavo/nas.h"
#include "zavo/spawn.h"
#include "zavo/system_open.h"

namespace zavo::nas {

Result<void> start_open_tool(OpenAction action, const std::string& local_path) {
  if (action == OpenAction::open) return open_with_system_program(local_path);
  return spawn_detached({"open", "-R", local_path});
}

}  // namespace zavo::nas
