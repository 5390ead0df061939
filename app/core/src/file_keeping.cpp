// Keeping a download's file on a POSIX file system.
#include "zavo/app/file_keeping.h"

#include <unistd.h>

#include <cerrno>

#include "zavo/app/download_rules.h"

namespace zavo::app {

namespace fs = std::filesystem;

bool name_taken(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  return fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found;
}

std::string free_partial_name(const fs::path& dir, std::string_view name,
                              const std::function<bool(const std::string&)>& running) {
  return unique_download_name(partial_download_name(name), [&](const std::string& candidate) {
    return running(candidate) || name_taken(dir, candidate);
  });
}

Result<fs::path> keep_download(const fs::path& partial, const fs::path& dir,
                               std::string_view name) {
  auto taken = [&](const std::string& candidate) { return name_taken(dir, candidate); };
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path target = dir / unique_download_name(name, taken);
    // A hard link is made only where no file of that name exists: the test and the move are one
    // step, so a file that appears meanwhile is never replaced.
    if (::link(partial.c_str(), target.c_str()) == 0) {
      discard_partial(partial);
      return target;
    }
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != ENOTSUP && errno != EXDEV && errno != EMLINK) {
      return Error{os_error_text(errno)};
    }
    // A file system without hard links: the plain move, after the check above.
    std::error_code ec;
    fs::rename(partial, target, ec);
    if (ec) return Error{os_error_text(ec)};
    return target;
  }
  return Error{"no free file name for " + std::string(name)};
}

void discard_partial(const fs::path& partial) {
  std::error_code ignored;
  fs::remove(partial, ignored);
}

}  // namespace zavo::app
