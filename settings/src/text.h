// Internal text helpers of the settings unit.
#pragma once

#include <string_view>

namespace zavo::settings {

// True when a code point is Unicode White_Space or a control character (U+0000–U+001F,
// U+007F–U+009F). Expects valid UTF-8.
bool contains_white_space_or_control(std::string_view text);

}  // namespace zavo::settings
