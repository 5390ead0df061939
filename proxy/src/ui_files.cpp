/*
 * Answers requests for the window's UI from files on disk. serve_ui_file allows only GET and HEAD.
 * It percent-decodes the path without its query, rebuilds it under the root segment by segment,
 * and looks it up with stat. A directory is either redirected to its slash form or answered with
 * its index.html. Found files go out with a type from content_type_for, Last-Modified and the
 * content security policy; every failure is an empty 404.
 */
#include "ui_files.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <ctime>
#include <optional>
#include <vector>

#include "zavo/percent.h"

namespace zavo::proxy {

namespace {

// Formats a time as an HTTP date in UTC, e.g. 0 gives "Thu, 01 Jan 1970 00:00:00 GMT"; 64 bytes
// are well beyond the 29 it needs.
std::string http_date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::array<char, 64> buf{};
  std::strftime(buf.data(), buf.size(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf.data();
}

// A bodiless answer with Content-Length 0, so a keep-alive connection can go on to the next
// request.
http::response<http::string_body> empty_answer(http::status status, unsigned version,
                                               bool keep_alive) {
  http::response<http::string_body> res{status, version};
  res.keep_alive(keep_alive);
  res.content_length(0);
  return res;
}

}  // namespace

std::string_view content_type_for(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
  };
  // The extension counts only when its dot comes after the last slash: "v1.2/README" has none,
  // "app/Main.JS" has ".JS".
  auto dot = name.rfind('.');
  auto slash = name.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // A lowered copy so that ".PNG" and ".png" match the same entry.
  std::string ext(name.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

UiFileResponse serve_ui_file(const UiDirectory& root, http::verb method, std::string_view target,
                             unsigned version, bool keep_alive) {
  if (method != http::verb::get && method != http::verb::head) {
    auto res = empty_answer(http::status::method_not_allowed, version, keep_alive);
    res.set(http::field::allow, "GET,HEAD");
    return res;
  }
  // The query is cut off before decoding, so an encoded "%3F" stays part of the file name.
  std::string_view raw_path = target.substr(0, target.find('?'));
  auto decoded = percent_decode(raw_path);
  // A NUL byte would end the path early at the C call below, so it is refused like a bad escape.
  if (!decoded || decoded->find('\0') != std::string::npos) {
    return empty_answer(http::status::not_found, version, keep_alive);
  }

  // Rebuild the path from its segments: "." and empty segments drop out, ".." is refused so
  // nothing outside the UI directory can be named.
  std::filesystem::path path = root.empty() ? std::filesystem::path(".") : root;
  std::string_view rest(*decoded);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") return empty_answer(http::status::not_found, version, keep_alive);
    path /= std::string(seg);
  }

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return empty_answer(http::status::not_found, version, keep_alive);
  if (S_ISDIR(st.st_mode)) {
    // Without the slash, relative links in index.html would resolve against the parent.
    // "/docs?x=1" goes to "/docs/?x=1", and "//host/a" to "/host/a/".
    if (!raw_path.ends_with('/')) {
      auto res = empty_answer(http::status::temporary_redirect, version, keep_alive);
      // One leading "/" only: "//name/" would send the browser to the host "name".
      auto first = raw_path.find_first_not_of("/\\");
      std::string_view rel = first == std::string_view::npos ? "" : raw_path.substr(first);
      std::string location = "/" + std::string(rel) + "/";
      if (auto q = target.find('?'); q != std::string_view::npos) location += target.substr(q);
      res.set(http::field::location, location);
      return res;
    }
    // A directory is served only through its index.html, and only when that is a regular file;
    // there is no listing.
    path /= "index.html";
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return empty_answer(http::status::not_found, version, keep_alive);
    }
  } else if (!S_ISREG(st.st_mode)) {
    return empty_answer(http::status::not_found, version, keep_alive);
  }

  boost::beast::error_code ec;
  http::file_body::value_type file;
  // The file is opened after stat has passed; failing to open it still gives 404, not an error.
  file.open(path.c_str(), boost::beast::file_mode::scan, ec);
  if (ec) return empty_answer(http::status::not_found, version, keep_alive);
  auto size = file.size();

  auto content_type = content_type_for(path.filename().native());
  auto modified = http_date(st.st_mtime);
  // HEAD opens the file only to report its size in Content-Length; no body is sent.
  if (method == http::verb::head) {
    // Headers only, with the file's length.
    auto res = empty_answer(http::status::ok, version, keep_alive);
    res.set(http::field::content_type, content_type);
    res.set(http::field::last_modified, modified);
    res.set("content-security-policy", kUiContentSecurityPolicy);
    res.content_length(size);
    return res;
  }
  http::response<http::file_body> res{http::status::ok, version};
  res.set(http::field::content_type, content_type);
  res.set(http::field::last_modified, modified);
  res.set("content-security-policy", kUiContentSecurityPolicy);
  res.keep_alive(keep_alive);
  res.body() = std::move(file);
  // Sets Content-Length from the opened file's size, which the body then streams.
  res.prepare_payload();
  return res;
}

}  // namespace zavo::proxy
