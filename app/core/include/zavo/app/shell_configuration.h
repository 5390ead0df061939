// The window shell's compiled-in configuration: identity, the main window, icons, and the
// permission table that decides which commands a page may invoke.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "zavo/result.h"

namespace zavo::app {

struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view package_description;
};

struct WindowConfiguration {
  std::string_view label;
  std::string_view title;
  std::string_view url;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorations = true;
};

enum class OriginKind { local, remote };

// Where a page must come from for a grant to apply: the shell's own pages, or a remote URL pattern.
struct OriginContext {
  OriginKind kind = OriginKind::local;
  std::string_view url_pattern;
};

// One entry of the permission table: `command` may run for pages of `origin` in windows whose
// label matches one of `windows` (or web views matching one of `webviews`).
struct CommandGrant {
  std::string_view command;
  OriginContext origin;
  std::span<const std::string_view> windows;
  std::span<const std::string_view> webviews;
};

struct ShellConfiguration {
  Identity identity;
  WindowConfiguration main_window;
  std::span<const std::string_view> icons;
  // Sorted by command; every granted command has one entry per origin context.
  std::span<const CommandGrant> permissions;
};

const ShellConfiguration& shell_configuration();

// The origins the grant names for the UI page: the shell's own pages and the local proxy's
// address under both of its host names.
std::span<const OriginContext> ui_page_origins();

// Who invokes a command, as the window tells it. Everything a page cannot vouch for itself
// defaults to the refusing answer.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  // The URL of the page in the main frame at the moment of the call.
  std::string_view page_url;
  // The URL the calling document was loaded from. It differs from `page_url` once the document
  // has changed its address through the history, or when the call is late and another page
  // already shows.
  std::string_view document_url;
  // The call came from the main frame's current document itself: not from a frame inside it,
  // and not from a page the window has since left.
  bool main_document = false;
  // This process's own local proxy serves its address, and served it when the window first
  // loaded the page; otherwise whatever answers at that address is another program's.
  bool own_server = false;
};

// The scheme of the shell's own pages (its built-in asset store).
inline constexpr std::string_view kLocalPageScheme = "qrc";

// Yes, or "Command {} not allowed by ACL". Both the page's URL and the calling document's must
// be granted by the table; a page of the local proxy's address must moreover be one of the UI
// files (vault content under the forwarded paths never is) and come from our own proxy, and the
// call must come from the main frame's current document.
Result<void> check_permission(std::span<const CommandGrant> table, std::string_view command,
                              const Caller& caller);

// Whether a page at `url`, outside the shell's own pages, is one of the UI files: the local proxy
// would not hand its path to the vault server.
bool is_ui_file_page(std::string_view url);

// URL Pattern matching for patterns of the form scheme://host[:port]/path, where a final "*" in
// the path matches any rest; user, password, query and fragment are wildcards.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// Whether `url` is of `scheme` (lower case), in any letter case.
bool has_scheme(std::string_view url, std::string_view scheme);

// Whether two addresses have one origin: the same scheme, host and port (the scheme's default port
// written or not). Addresses without a host ("qrc:/…") share one only with their own scheme's.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace zavo::app
