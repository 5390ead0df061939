// The compiled-in shell configuration. The permission table is resolved from the grant at compile
// time: every granted command gets one entry per origin context, for windows labelled "main".
#include "zavo/app/shell_configuration.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "zavo/proxy.h"

namespace zavo::app {
namespace {

// The shell's own commands, grouped in its nine default permission sets. The sets without a
// command of ours stay empty.
constexpr std::string_view kCoreApp[] = {"core:app|name", "core:app|version",
                                         "core:app|identifier"};
constexpr std::string_view kCoreWebview[] = {"core:webview|toggle_devtools"};
constexpr std::string_view kCoreWindow[] = {"core:window|title", "core:window|inner_size",
                                            "core:window|outer_position"};

// Pairs a set's name with a view of its commands. The views point at the constexpr arrays above,
// so no storage is copied.
struct PermissionSet {
  std::string_view name;
  std::span<const std::string_view> commands;
};

// Sets with an empty command list add no entries to the permission table.
constexpr PermissionSet kCoreDefaultSets[] = {
    {"core:app:default", kCoreApp},
    {"core:event:default", {}},
    {"core:image:default", {}},
    {"core:menu:default", {}},
    {"core:path:default", {}},
    {"core:resources:default", {}},
    {"core:tray:default", {}},
    {"core:webview:default", kCoreWebview},
    {"core:window:default", kCoreWindow},
};

// The application's own permissions, filed under "__app-acl__".
constexpr std::string_view kAllowOpenFile[] = {"open_file"};
constexpr std::string_view kAllowRevealFile[] = {"reveal_file"};
constexpr PermissionSet kAppPermissions[] = {
    {"allow-open-file", kAllowOpenFile},
    {"allow-reveal-file", kAllowRevealFile},
};

// Commands granted by name.
constexpr std::string_view kGrantedByName[] = {"get_server_url", "set_server_url",
                                               "clear_server_url", "relaunch_app"};

// Window label patterns given to every generated grant. With no "*" in it, only a window labelled
// exactly "main" matches.
constexpr std::string_view kMainWindow[] = {"main"};
// Each granted command gets one table entry per context here, three in all. The local entry's
// empty pattern is never read, because table_allows only matches patterns for remote entries.
constexpr OriginContext kGrantOrigins[] = {
    {OriginKind::local, ""},
    {OriginKind::remote, "http://127.0.0.1:1420/*"},
    {OriginKind::remote, "http://localhost:1420/*"},
};

// Counts in the same order the grant loops run: 4 by name, 3+1+3 from the core sets and 1+1 from
// the application's permissions, 13 in all. A command listed twice is counted twice, matching the
// two entries it would receive.
constexpr std::size_t granted_command_count() {
  std::size_t n = std::size(kGrantedByName);
  for (const auto& set : kCoreDefaultSets) n += set.commands.size();
  for (const auto& permission : kAppPermissions) n += permission.commands.size();
  return n;
}

// Must equal the number of entries resolve_permission_table writes, so that every slot is filled.
// Here it is 13 × 3 = 39.
constexpr std::size_t kTableSize = granted_command_count() * std::size(kGrantOrigins);

// Being consteval, it runs at compile time, and the whole table is a constant. Every granted
// command is written once per origin context into consecutive slots through the shared index i.
consteval std::array<CommandGrant, kTableSize> resolve_permission_table() {
  std::array<CommandGrant, kTableSize> table{};
  std::size_t i = 0;
  auto grant = [&](std::string_view command) {
    for (const auto& origin : kGrantOrigins) table[i++] = {command, origin, kMainWindow, {}};
  };
  for (const auto& set : kCoreDefaultSets) {
    for (auto command : set.commands) grant(command);
  }
  for (const auto& permission : kAppPermissions) {
    for (auto command : permission.commands) grant(command);
  }
  for (auto command : kGrantedByName) grant(command);
  // The sort puts entries in command order first, which the command-only std::equal_range in
  // table_allows requires. Ties are ordered by origin kind, then by pattern.
  std::sort(table.begin(), table.end(), [](const CommandGrant& a, const CommandGrant& b) {
    if (a.command != b.command) return a.command < b.command;
    if (a.origin.kind != b.origin.kind) return a.origin.kind < b.origin.kind;
    return a.origin.url_pattern < b.origin.url_pattern;
  });
  return table;
}

constexpr auto kPermissionTable = resolve_permission_table();

constexpr std::string_view kIcons[] = {"icons/32x32.png", "icons/128x128.png",
                                       "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

// The main window's label equals the one pattern in kMainWindow, which is what lets this window's
// calls match the generated grants.
const ShellConfiguration kConfiguration{
    .identity = {.product_name = "Zavo Rader",
                 .version = ZAVO_VERSION,
                 .identifier = "com.zavo.vault",
                 .package_name = "zavo-vault-client",
                 .package_description = "Zavo Rader desktop client"},
    .main_window = {.label = "main",
                    .title = "Zavo Rader",
                    .url = "http://127.0.0.1:1420/",
                    .width = 1400,
                    .height = 900,
                    .min_width = 900,
                    .min_height = 600,
                    .resizable = true,
                    .decorations = true},
    .icons = kIcons,
    .permissions = kPermissionTable,
};

// Label patterns: "*" matches any run of characters, everything else itself.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // An empty pattern matches only empty text. For example, "ma*" against "main" consumes "m" and
  // "a", then "*" tries the rests "in", "n" and "", and the empty pattern matches the last.
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    // The loop runs up to and including skip == text.size(), so "*" may also match nothing.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob_matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && pattern[0] == text[0] && glob_matches(pattern.substr(1), text.substr(1));
}

// An empty list of patterns matches no label.
bool any_matches(std::span<const std::string_view> patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](std::string_view p) { return glob_matches(p, label); });
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values.
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// Components compared by same_origin and url_pattern_matches. The port is empty when none is
// written or when it is the scheme's default. The path is at least "/".
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
};

// Splits an absolute hierarchical URL; absent when it has no "scheme://" start.
std::optional<UrlParts> split_url(std::string_view url) {
  // An empty scheme, as in "://x", is refused. Forms without "//", such as "about:blank", have no
  // hierarchical parts and yield nothing.
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  // User information is cut at the last "@", so "u@x:p@host" leaves "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  // The port is what follows the last ":" unless a "]" comes after it. So "[::1]:8080" gives host
  // "[::1]" and port "8080", while "[::1]" keeps its colons in the host.
  std::size_t port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos &&
      authority.find(']', port_colon) == std::string_view::npos) {
    parts.port = std::string(authority.substr(port_colon + 1));
    authority = authority.substr(0, port_colon);
  }
  parts.host = lower(authority);
  if ((parts.scheme == "http" && parts.port == "80") ||
      (parts.scheme == "https" && parts.port == "443")) {
    parts.port.clear();
  }
  // The path stops at the query or fragment and keeps its case. No path at all becomes "/".
  std::string_view path = tail.substr(0, tail.find_first_of("?#"));
  parts.path = path.empty() ? "/" : std::string(path);
  return parts;
}

bool is_local_page(std::string_view url) {
  return has_scheme(url, kLocalPageScheme);
}

}  // namespace

const ShellConfiguration& shell_configuration() {
  return kConfiguration;
}

std::span<const OriginContext> ui_page_origins() {
  return kGrantOrigins;
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  auto want = split_url(pattern);
  auto have = split_url(url);
  if (!want || !have) return false;
  if (want->scheme != have->scheme || want->host != have->host || want->port != have->port) {
    return false;
  }
  if (!want->path.empty() && want->path.back() == '*') {
    return have->path.starts_with(std::string_view(want->path).substr(0, want->path.size() - 1));
  }
  return want->path == have->path;
}

// Compares the lowercased text before the first ":" with `scheme` as given. A scheme argument
// containing capitals therefore never matches.
bool has_scheme(std::string_view url, std::string_view scheme) {
  auto colon = url.find(':');
  return colon != std::string_view::npos && lower(url.substr(0, colon)) == scheme;
}

// Two hierarchical URLs are compared on scheme, host and port. A hierarchical URL never equals a
// non-hierarchical one. Two non-hierarchical URLs only need the same scheme, case ignored, and
// text without a ":" never matches.
bool same_origin(std::string_view a, std::string_view b) {
  auto x = split_url(a), y = split_url(b);
  if (x && y) return x->scheme == y->scheme && x->host == y->host && x->port == y->port;
  if (x || y) return false;
  auto colon_a = a.find(':'), colon_b = b.find(':');
  return colon_a != std::string_view::npos && colon_b != std::string_view::npos &&
         lower(a.substr(0, colon_a)) == lower(b.substr(0, colon_b));
}

namespace {

// std::equal_range compares commands only, relying on the table's sort, so it narrows the search
// to the entries for `command`. A local entry fits only a local page, and a remote entry fits only
// a non-local URL matching its pattern. The caller fits by window label or webview label; the
// generated grants leave webviews empty, so the window label decides.
bool table_allows(std::span<const CommandGrant> table, std::string_view command,
                  const Caller& caller, std::string_view url) {
  const bool local = is_local_page(url);
  auto [first, last] = std::equal_range(
      table.begin(), table.end(), CommandGrant{command, {}, {}, {}},
      [](const CommandGrant& a, const CommandGrant& b) { return a.command < b.command; });
  for (auto it = first; it != last; ++it) {
    bool origin_fits = it->origin.kind == OriginKind::local
                           ? local
                           : !local && url_pattern_matches(it->origin.url_pattern, url);
    bool window_fits = any_matches(it->windows, caller.window_label) ||
                       any_matches(it->webviews, caller.webview_label);
    if (origin_fits && window_fits) return true;
  }
  return false;
}

// A page the table grants, from the calling document's point of view and the window's.
bool page_may_call(std::span<const CommandGrant> table, std::string_view command,
                   const Caller& caller, std::string_view url) {
  if (!table_allows(table, command, caller, url)) return false;
  // A granted URL must in addition be a local page, or, for a caller served by its own server, a
  // hierarchical URL whose path the proxy does not send on to the forwarder.
  return is_local_page(url) || (caller.own_server && is_ui_file_page(url));
}

}  // namespace

// Non-hierarchical addresses are never UI file pages. Any other address qualifies unless the proxy
// would route its path to the forwarder.
bool is_ui_file_page(std::string_view url) {
  auto parts = split_url(url);
  return parts && !proxy::routes_to_forwarder(parts->path);
}

// Grants only to the main document, and only when both the window's page URL and the calling
// document's URL pass. A call from a framed document, or from a document whose address differs
// from an allowed page, is refused with the ACL error.
Result<void> check_permission(std::span<const CommandGrant> table, std::string_view command,
                              const Caller& caller) {
  if (caller.main_document && page_may_call(table, command, caller, caller.page_url) &&
      page_may_call(table, command, caller, caller.document_url)) {
    return {};
  }
  return Error{"Command " + std::string(command) + " not allowed by ACL"};
}

}  // namespace zavo::app
