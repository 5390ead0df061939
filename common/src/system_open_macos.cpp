// macOS: the system's `open` tool; "--" ends its options, so no target reads as one.
#include "system_open_platform.h"

namespace zavo {

std::vector<std::string> system_open_command(const std::string& target) {
  return {"open", "--", target};
}

}  // namespace zavo
