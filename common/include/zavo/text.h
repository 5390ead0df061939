// UTF-8 checks and Unicode White_Space handling for texts that come from outside (environment,
// settings file, paths).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zavo {

bool is_valid_utf8(std::string_view bytes);
// The text without leading and trailing Unicode White_Space. Expects valid UTF-8.
std::string_view trim_white_space(std::string_view text);
// True when a code point is Unicode White_Space or a control character (U+0000–U+001F,
// U+007F–U+009F). Expects valid UTF-8.
bool contains_white_space_or_control(std::string_view text);
// A path as text, with U+FFFD for byte sequences that are not valid UTF-8.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace zavo
