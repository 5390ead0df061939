// What the window does for its page besides the commands, in the decisions that need no window:
// which page counts as ours for downloads, new windows, full screen and the clipboard, where a
// link that asks for a new window goes, and what the right-click menu offers. What a download may
// fetch and the names it is kept under are download_rules.h's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zavo/app/shell_configuration.h"

namespace zavo::app {

// A page at `url` is ours: one of the shell's own pages, or one of the UI files at a granted
// address of the local proxy while this process's own proxy serves it (`own_server`).
bool is_own_ui_url(std::string_view url, bool own_server);

// The trust rule of the commands, without the table: the main frame's current document of our UI
// page, whose document was also loaded from a UI file. Downloads and clipboard writes that the
// page asks for through the bridge are granted on this.
bool is_own_ui_caller(const Caller& caller);

// Links the system browser may open: http and https with a host, nothing else (no file:, no
// custom schemes that would start another program).
bool is_external_link(std::string_view url);

enum class NewWindowRoute { app_window, system_browser, refuse };

// Where a link or window.open() of the page at `opener_url` to `target_url` goes: another app
// window for our own UI page, the system browser for an external link, nowhere when the opener
// is not our page or the target is neither.
NewWindowRoute route_new_window(std::string_view opener_url, std::string_view target_url,
                                bool own_server);

// What the page offers where the person right-clicks, as the web engine reports it.
struct ContextFacts {
  bool editable = false;  // a text field or other editable content
  bool has_selection = false;
  bool can_cut = false;
  bool can_copy = false;
  bool can_paste = false;
  bool can_select_all = false;
};

enum class ContextAction { cut, copy, paste, select_all };

struct ContextEntry {
  ContextAction action;
  bool enabled = true;
};

// The window's own right-click menu: editing entries in a text field, Copy for selected text,
// and nothing anywhere else. The web engine's other entries (Back, Reload, Save page, Save image,
// Inspect…) are never offered: the window does not carry them out for the page. Empty means no
// menu at all.
std::vector<ContextEntry> context_menu_entries(const ContextFacts& facts);

}  // namespace zavo::app
