// The UI file service: files under the UiDirectory, read from disk on every request.
#pragma once

#include <boost/beast/http.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "zavo/proxy.h"

namespace zavo::proxy {

namespace http = boost::beast::http;

using UiFileResponse =
    std::variant<http::response<http::string_body>, http::response<http::file_body>>;

// Sent with every UI file. The UI shows no frames and embeds no plug-in content, and no page may
// frame it: a frame of the page's own origin (vault content under /api/, say) could reach the
// desktop commands of the window's page.
inline constexpr std::string_view kUiContentSecurityPolicy =
    "frame-src 'none'; object-src 'none'; frame-ancestors 'none'";

// Answers a request that no forwarded route takes. `target` is the origin-form target.
UiFileResponse serve_ui_file(const UiDirectory& root, http::verb method, std::string_view target,
                             unsigned version, bool keep_alive);

// Content type chosen from a file name's extension.
std::string_view content_type_for(std::string_view file_name);

}  // namespace zavo::proxy
