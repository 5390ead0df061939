// NAS path → local path: prefix mapping, probe, canonical form, containment and existence.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "zavo/nas.h"
#include "zavo/text.h"

namespace zavo::nas {
namespace {

// A path as components: an optional root, then names, "." (only first, in a relative path) and
// "..".
struct Components {
  bool root = false;
  std::vector<std::string_view> parts;

  bool operator==(const Components&) const = default;
};

Components split(std::string_view path) {
  Components c;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    c.root = true;
    i = 1;
  }
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    bool leading_dot = part == "." && !c.root && c.parts.empty() && i == 0;
    if (!part.empty() && (part != "." || leading_dot)) c.parts.push_back(part);
    i = end + 1;
  }
  return c;
}

bool is_name(std::string_view part) {
  return part != "." && part != "..";
}

std::string env_or(std::string_view name, std::string_view fallback) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value && is_valid_utf8(value)) return value;
  return std::string(fallback);
}

std::string trim_separators(std::string_view prefix) {
  while (!prefix.empty() && (prefix.back() == '/' || prefix.back() == '\\'))
    prefix.remove_suffix(1);
  return std::string(prefix);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string text(std::string_view path) {
  return path_to_text(std::string(path));
}

// A path for a message when it holds NUL bytes, which no message should carry: each shows as
// U+FFFD.
std::string text_without_nul(std::string_view path) {
  std::string out;
  for (char c : text(path)) {
    if (c == '\0')
      out += "\xEF\xBF\xBD";
    else
      out += c;
  }
  return out;
}

// Step 3 of the resolution: the NAS prefix replaced by the mount, or the input unchanged.
std::string map_to_local(const NasPathMapping& mapping, std::string_view input) {
  std::string nas = trim_separators(mapping.nas_prefix);
  std::string mount = trim_separators(mapping.mount_prefix);
  if (input == nas) return mapping.mount_prefix;
  if (input.size() > nas.size() && input.starts_with(nas)) {
    std::string rest(input.substr(nas.size() + 1));
    char separator = input[nas.size()];
    if (separator == '/') return path_rules::join(mount, rest);
    if (separator == '\\') {
      for (char& ch : rest) {
        if (ch == '\\') ch = '/';
      }
      return path_rules::join(mount, rest);
    }
  }
  return std::string(input);
}

}  // namespace

namespace path_rules {

bool equal(std::string_view a, std::string_view b) {
  return split(a) == split(b);
}

bool lies_under(std::string_view path, std::string_view base) {
  Components p = split(path);
  Components b = split(base);
  if (p.root != b.root && (b.root || !b.parts.empty())) return false;
  if (b.parts.size() > p.parts.size()) return false;
  for (std::size_t i = 0; i < b.parts.size(); ++i) {
    if (p.parts[i] != b.parts[i]) return false;
  }
  return true;
}

bool has_parent(std::string_view path) {
  return !split(path).parts.empty();
}

std::string parent(std::string_view path) {
  Components c = split(path);
  std::string out = c.root ? "/" : "";
  for (std::size_t i = 0; i + 1 < c.parts.size(); ++i) {
    if (i > 0) out += '/';
    out += c.parts[i];
  }
  return out;
}

bool has_file_name(std::string_view path) {
  Components c = split(path);
  return !c.parts.empty() && is_name(c.parts.back());
}

std::string file_name(std::string_view path) {
  Components c = split(path);
  return has_file_name(path) ? std::string(c.parts.back()) : std::string();
}

std::string join(std::string_view a, std::string_view b) {
  if (!b.empty() && b[0] == '/') return std::string(b);
  std::string out(a);
  if (!a.empty() && a.back() != '/') out += '/';
  out += b;
  return out;
}

}  // namespace path_rules

NasPathMapping NasPathMapping::from_env() {
  return {env_or(kNasPrefixEnv, kDefaultNasPrefix), env_or(kMountPrefixEnv, kDefaultMountPrefix)};
}

Result<std::string> resolve_local_path(std::string_view input) {
  return resolve_local_path(NasPathMapping::from_env(), input);
}

Result<std::string> resolve_local_path(const NasPathMapping& mapping, std::string_view input) {
  namespace rules = path_rules;
  const std::string local = map_to_local(mapping, input);

  // The system takes paths as C strings and would stop at the first NUL: "hero.psd\0.txt" would
  // open hero.psd. No file name holds NUL, so such a path names no file.
  if (input.find('\0') != std::string_view::npos) {
    return Error{"File not found on this machine: " + text_without_nul(local) +
                 ". Check the SMB mount at " + text(mapping.mount_prefix) + "."};
  }

  // Probe the file, else its folder, so that a missing file in a reachable folder is told apart
  // from an unreachable folder or mount.
  std::string probe = local;
  if (!exists(local) && rules::has_parent(local)) probe = rules::parent(local);

  auto resolved = canonical(probe);
  if (!resolved) {
    return Error{"Path not reachable on this machine: " + text(local) + ". Expected mount at " +
                 text(mapping.mount_prefix) + "."};
  }
  std::string target;
  if (rules::equal(probe, local)) {
    target = *resolved;
  } else if (!rules::has_file_name(local)) {
    return Error{"invalid path"};
  } else {
    target = rules::join(*resolved, rules::file_name(local));
  }

  if (!rules::equal(local, input)) {
    std::string root = canonical(mapping.mount_prefix).value_or(mapping.mount_prefix);
    if (!rules::lies_under(target, root)) {
      return Error{"Refusing to open path outside " + text(root) + ": " + text(target)};
    }
  }
  if (!exists(target)) {
    return Error{"File not found on this machine: " + text(target) + ". Check the SMB mount at " +
                 text(mapping.mount_prefix) + "."};
  }
  return target;
}

}  // namespace zavo::nas
