// The platform part of opening with the system program; one implementation per platform.
#pragma once

#include <string>
#include <vector>

namespace zavo {

// The argument vector that opens `target` the way the desktop does.
std::vector<std::string> system_open_command(const std::string& target);

}  // namespace zavo
