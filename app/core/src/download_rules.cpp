// The window's download decisions.
#include "zavo/app/download_rules.h"

#include <algorithm>

#include "zavo/app/shell_configuration.h"

namespace zavo::app {
namespace {

// "name.ext" as {"name", ".ext"}; a leading dot or no dot at all gives no extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

bool downloadable(std::string_view target_url, std::string_view page_url) {
  if (has_scheme(target_url, "data")) return true;
  // "blob:http://127.0.0.1:1420/…" belongs to the origin it names after "blob:".
  if (has_scheme(target_url, "blob")) return same_origin(target_url.substr(5), page_url);
  return same_origin(target_url, page_url);
}

std::string safe_download_name(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char ch : suggested) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7f) continue;
    name += ch;
  }
  // Hidden files and names that end in a dot or a space are not what anyone asked for.
  auto first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // The longest file name most file systems take, in bytes, cut at a character's start.
  constexpr std::size_t kMaxName = 200;
  if (name.size() > kMaxName) {
    auto [stem, ext] = split_extension(name);
    std::size_t keep = ext.size() < kMaxName / 2 ? kMaxName - ext.size() : kMaxName;
    std::string cut(stem.substr(0, std::min(stem.size(), keep)));
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
    if (!cut.empty() && static_cast<unsigned char>(cut.back()) >= 0xC0) cut.pop_back();
    name = cut + (ext.size() < kMaxName / 2 ? std::string(ext) : std::string());
  }
  return name.empty() ? std::string("download") : name;
}

std::string download_name(std::string_view page_suggests, std::string_view server_suggests) {
  return safe_download_name(page_suggests.empty() ? server_suggests : page_suggests);
}

std::string unique_download_name(std::string_view name,
                                 const std::function<bool(const std::string&)>& taken) {
  std::string candidate(name);
  auto [stem, ext] = split_extension(name);
  for (int n = 1; taken(candidate); ++n) {
    candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
  }
  return candidate;
}

std::string partial_download_name(std::string_view name) {
  return std::string(name) + ".part";
}

}  // namespace zavo::app
