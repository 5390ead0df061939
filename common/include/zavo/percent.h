// Percent-encoding of URL parts: query values, paths and file:// URIs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zavo {

// `text` with every byte but the unreserved characters (A-Z a-z 0-9 - . _ ~) and "/" written as
// %XX with upper-case hex: fit for one query value, a path, or a file:// URI.
std::string percent_encode(std::string_view text);

// How "+" reads when decoding: a path keeps it, a form or query value has it for a space.
enum class PlusSign { kept, space };

// `text` with every %XX (hex in either case) turned back into its byte; absent when a "%" is not
// followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view text, PlusSign plus = PlusSign::kept);

}  // namespace zavo
