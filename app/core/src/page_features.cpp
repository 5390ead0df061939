// The window's browser features, decided without the window.
#include "zavo/app/page_features.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace zavo::app {
namespace {

std::string_view scheme_of(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  return url.substr(0, colon);
}

bool scheme_is(std::string_view url, std::string_view scheme) {
  std::string_view have = scheme_of(url);
  return have.size() == scheme.size() &&
         std::equal(have.begin(), have.end(), scheme.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// "name.ext" as {"name", ".ext"}; a leading dot or no dot at all gives no extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

bool is_own_ui_url(std::string_view url, bool own_server) {
  for (const auto& origin : ui_page_origins()) {
    if (origin.kind == OriginKind::local) {
      if (scheme_is(url, kLocalPageScheme)) return true;
    } else if (url_pattern_matches(origin.url_pattern, url)) {
      return own_server && is_ui_file_page(url);
    }
  }
  return false;
}

bool is_own_ui_caller(const Caller& caller) {
  return caller.main_document && is_own_ui_url(caller.page_url, caller.own_server) &&
         is_own_ui_url(caller.document_url, caller.own_server);
}

bool is_external_link(std::string_view url) {
  if (!scheme_is(url, "http") && !scheme_is(url, "https")) return false;
  std::string_view rest = url.substr(scheme_of(url).size() + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return !authority.empty() && authority.front() != ':';
}

NewWindowRoute route_new_window(std::string_view opener_url, std::string_view target_url,
                                bool own_server) {
  if (!is_own_ui_url(opener_url, own_server)) return NewWindowRoute::refuse;
  if (is_own_ui_url(target_url, own_server) && !scheme_is(target_url, kLocalPageScheme)) {
    return NewWindowRoute::app_window;
  }
  // A page of the proxy's address that is not a UI file (vault content) is no external link
  // either: it would show vault pages in the system browser under the loopback address.
  for (const auto& origin : ui_page_origins()) {
    if (origin.kind == OriginKind::remote && url_pattern_matches(origin.url_pattern, target_url)) {
      return NewWindowRoute::refuse;
    }
  }
  return is_external_link(target_url) ? NewWindowRoute::system_browser : NewWindowRoute::refuse;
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

Result<std::filesystem::path> keep_download(const std::filesystem::path& partial,
                                            const std::filesystem::path& dir,
                                            std::string_view name) {
  namespace fs = std::filesystem;
  auto exists = [&](const std::string& candidate) {
    std::error_code ec;
    return fs::symlink_status(dir / candidate, ec).type() != fs::file_type::not_found;
  };
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path target = dir / unique_download_name(name, exists);
    // A hard link is made only where no file of that name exists: the test and the move are one
    // step, so a file that appears meanwhile is never replaced.
    if (::link(partial.c_str(), target.c_str()) == 0) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      return target;
    }
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != ENOTSUP && errno != EXDEV && errno != EMLINK) {
      return Error{os_error_text(errno)};
    }
    // A file system without hard links: the plain move, after the check above.
    std::error_code ec;
    fs::rename(partial, target, ec);
    if (ec) return Error{os_error_text(ec)};
    return target;
  }
  return Error{"no free file name for " + std::string(name)};
}

}  // namespace zavo::app
