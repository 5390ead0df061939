// Server address resolution and the settings file. Every call reads the environment and the
// file afresh: nothing is cached, so a stored URL is reported at once and used from the next start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "zavo/settings.h"
#include "zavo/text.h"

namespace zavo::settings {

// ZAVO_DEFAULT_SERVER_URL is a macro supplied by the build, so the value is fixed when this file
// is compiled.
std::string_view default_server_url() {
  return ZAVO_DEFAULT_SERVER_URL;
}

std::string_view to_string(ServerUrlSource source) {
  switch (source) {
    case ServerUrlSource::env:
      return "env";
    case ServerUrlSource::file:
      return "file";
    case ServerUrlSource::default_url:
      return "default";
  }
  // Reached only if `source` holds a value outside the three enumerators; it then falls back to
  // "default".
  return "default";
}

std::optional<std::filesystem::path> settings_file_path(const AppContext& ctx) {
  if (!ctx.config_dir) return std::nullopt;
  return *ctx.config_dir / kSettingsFileName;
}

std::optional<std::string> read_stored_server_url(const AppContext& ctx) {
  auto path = settings_file_path(ctx);
  if (!path) return std::nullopt;
  std::error_code ec;
  // The error_code overload does not throw. A missing file returns false and then fails at the
  // open below.
  if (std::filesystem::is_directory(*path, ec)) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(content)) return std::nullopt;
  auto trimmed = trim_white_space(content);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> env_server_url() {
  const char* value = std::getenv(std::string(kServerUrlEnv).c_str());
  if (!value) return std::nullopt;
  std::string_view text(value);
  // Trimming is used only for the blank test; the returned text keeps any surrounding white space.
  if (!is_valid_utf8(text) || trim_white_space(text).empty()) return std::nullopt;
  return std::string(text);
}

// Same precedence as resolve_server_url (environment, then file, then default), but it stops at
// the first source that is present.
std::string effective_server_url(const AppContext& ctx) {
  if (auto env = env_server_url()) return *env;
  if (auto stored = read_stored_server_url(ctx)) return *stored;
  return std::string(default_server_url());
}

// All three sources are read even when the environment wins, so a reply can show the stored value
// it overrides. config_path is set whenever a config dir exists, even if no file is there.
ServerUrlResolution resolve_server_url(const AppContext& ctx) {
  ServerUrlResolution r;
  r.env = env_server_url();
  r.stored = read_stored_server_url(ctx);
  r.default_url = std::string(default_server_url());
  if (r.env) {
    r.effective = *r.env;
    r.source = ServerUrlSource::env;
  } else if (r.stored) {
    r.effective = *r.stored;
    r.source = ServerUrlSource::file;
  } else {
    r.effective = r.default_url;
    r.source = ServerUrlSource::default_url;
  }
  if (auto path = settings_file_path(ctx)) r.config_path = path_to_text(*path);
  return r;
}

Result<std::string> normalize_server_url(std::string_view text) {
  // The bridge hands over JSON strings, which are valid UTF-8; anything else is refused as
  // not being a URL rather than trimmed byte by byte.
  if (!is_valid_utf8(text)) return Error{"Server URL cannot contain whitespace."};
  std::string_view url = trim_white_space(text);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  if (url.empty()) return Error{"Server URL cannot be empty."};
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return Error{"Server URL must start with http:// or https:// ."};
  }
  if (contains_white_space_or_control(url)) return Error{"Server URL cannot contain whitespace."};
  return std::string(url);
}

Result<void> store_server_url(const AppContext& ctx, std::string_view url) {
  auto path = settings_file_path(ctx);
  if (!path) return Error{"no app config dir available"};
  if (path->has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return Error{"create config dir: " + os_error_text(ec)};
  }
  auto write_error = [&](int err) {
    return Error{"write " + path_to_text(*path) + ": " + os_error_text(err)};
  };
  // Truncates and rewrites the file in place. The URL is written as given, with no newline added;
  // the 0666 mode is reduced by the umask.
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return write_error(errno);
  std::size_t done = 0;
  // Loops because write may accept fewer bytes than asked; EINTR is retried.
  while (done < url.size()) {
    ssize_t n = ::write(fd, url.data() + done, url.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, which may overwrite it.
      int err = errno;
      ::close(fd);
      return write_error(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return write_error(errno);
  return {};
}

Result<void> remove_stored_server_url(const AppContext& ctx) {
  auto path = settings_file_path(ctx);
  if (!path) return {};
  struct stat st;
  // Any stat failure, a missing file included, counts as success, so removing twice is not an
  // error.
  if (::stat(path->c_str(), &st) != 0) return {};
  if (::unlink(path->c_str()) != 0) {
    return Error{"remove " + path_to_text(*path) + ": " + os_error_text(errno)};
  }
  return {};
}

}  // namespace zavo::settings
