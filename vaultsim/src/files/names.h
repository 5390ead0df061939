// File names between the disk and the API: names on disk are bytes, the API speaks UTF-8. A name
// that is not UTF-8 is shown with its stray bytes percent-encoded, reversibly, so that a name
// taken from a listing reaches the same file when it is sent back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zavo::vaultsim::files {

// The name as the API shows it. A UTF-8 name without a "%" followed by two hex digits is shown
// as it is; any other name has every byte outside a valid UTF-8 sequence written "%XX" (upper
// case) and every "%" written "%25".
std::string api_name(std::string_view disk_name);

// The name on disk that `name` shows, or nothing when no name on disk is shown so.
std::optional<std::string> disk_name(std::string_view name);

// A path made of names on disk, with every component shown as api_name shows it.
std::string api_path(const std::filesystem::path& disk_path);

// The path on disk of an API path (every component read back with disk_name), or nothing when
// a component names no file.
std::optional<std::filesystem::path> disk_path_of(std::string_view path);

}  // namespace zavo::vaultsim::files
