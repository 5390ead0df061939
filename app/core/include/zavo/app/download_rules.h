// The window's download decisions, without the window: what its page may save, and the names a
// download is written and kept under.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zavo::app {

// What the page at `page_url` may save: files of its own origin, blob: addresses it made itself,
// and data: addresses. (Who may ask at all is is_own_ui_caller's to say.)
bool downloadable(std::string_view target_url, std::string_view page_url);

// A file name that is safe to create in the Downloads folder from what the page or the server
// suggests: the last path component, without control characters or leading dots, never empty.
std::string safe_download_name(std::string_view suggested);

// The name a download is kept under: the page's suggestion, else the server's, made safe.
std::string download_name(std::string_view page_suggests, std::string_view server_suggests);

// `name`, or "name (1).ext", "name (2).ext", …: the first that `taken` does not hold.
std::string unique_download_name(std::string_view name,
                                 const std::function<bool(const std::string&)>& taken);

// The name a download is written under until it is complete.
std::string partial_download_name(std::string_view name);

}  // namespace zavo::app
