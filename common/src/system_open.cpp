// Opening with the system program: the platform's command, or the program a test names.
#include "zavo/system_open.h"

#include "system_open_platform.h"
#include "zavo/spawn.h"

namespace zavo {

Result<void> open_with_system_program(const std::string& target, const std::string& program) {
  if (!program.empty()) return spawn_detached({program, target});
  return spawn_detached(system_open_command(target));
}

}  // namespace zavo
