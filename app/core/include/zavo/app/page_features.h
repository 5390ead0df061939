// What the window does for its page besides the commands, in the decisions that need no window:
// which page counts as ours for downloads, new windows, full screen and the clipboard, and where
// a link that asks for a new window goes. What a download may fetch and the names it is kept
// under are download_rules.h's.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace zavo::app
