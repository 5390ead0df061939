// Linux: xdg-open hands a file, a folder or an address to the desktop's choice of program.
#include "system_open_platform.h"

namespace zavo {

std::vector<std::string> system_open_command(const std::string& target) {
  return {"xdg-open", target};
}

}  // namespace zavo
