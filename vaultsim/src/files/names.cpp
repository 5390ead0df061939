#include "files/names.h"

#include "zavo/hex.h"
#include "zavo/text.h"

namespace zavo::vaultsim::files {
namespace {

bool escape_at(std::string_view text, std::size_t i) {
  return text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
         hex_value(text[i + 2]) >= 0;
}

bool has_escape(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (escape_at(text, i)) return true;
  return false;
}

// The length of the valid UTF-8 sequence that starts at `i`, or 0 when none does.
std::size_t sequence_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xc2 && lead <= 0xdf ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
  if (length == 0 || i + length > text.size()) return 0;
  return is_valid_utf8(text.substr(i, length)) ? length : 0;
}

void append_escape(std::string& out, unsigned char byte) {
  out += '%';
  out += to_hex(std::string_view(reinterpret_cast<const char*>(&byte), 1), HexCase::upper);
}

}  // namespace

std::string api_name(std::string_view disk_name) {
  if (is_valid_utf8(disk_name) && !has_escape(disk_name)) return std::string(disk_name);
  std::string out;
  out.reserve(disk_name.size() + 8);
  for (std::size_t i = 0; i < disk_name.size();) {
    if (disk_name[i] == '%') {
      out += "%25";
      ++i;
    } else if (std::size_t length = sequence_at(disk_name, i)) {
      out.append(disk_name.substr(i, length));
      i += length;
    } else {
      append_escape(out, static_cast<unsigned char>(disk_name[i++]));
    }
  }
  return out;
}

std::optional<std::string> disk_name(std::string_view name) {
  if (!has_escape(name)) {
    // Shown as it is only when it is UTF-8; raw bytes are never a name the API shows.
    if (!is_valid_utf8(name)) return std::nullopt;
    return std::string(name);
  }
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (escape_at(name, i)) {
      out += static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2]));
      i += 2;
    } else {
      out += name[i];
    }
  }
  // Only what api_name writes reads back: no "." or ".." or "/" spelt in escapes, no name shown
  // two ways.
  if (api_name(out) != name) return std::nullopt;
  return out;
}

std::string api_path(const std::filesystem::path& disk_path) {
  std::string out;
  for (auto& part : disk_path) {
    const std::string& name = part.native();
    if (name == "/") {
      // clear() and push_back rather than `= "/"`, which GCC 12 at -O2 warns about wrongly.
      out.clear();
      out.push_back('/');
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += api_name(name);
  }
  return out;
}

std::optional<std::filesystem::path> disk_path_of(std::string_view path) {
  std::string out;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    auto name = disk_name(path.substr(at, slash - at));
    if (!name) return std::nullopt;
    out += *name;
    if (slash < path.size()) out += '/';
    at = slash + 1;
  }
  return std::filesystem::path(out);
}

}  // namespace zavo::vaultsim::files
