// files/ owns how files on disk are touched: opening beneath a root, file names between disk and
// API, the journal of moves of originals, folder browsing, and the media libraries (libvips
// renditions, qpdf).
//
// Opening files so that no link leads anywhere else: originals are read only through a
// descriptor opened beneath the folder they belong to, and files this server writes beside them
// are created exclusively, never through a link someone placed at their name.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "zavo/result.h"

namespace zavo::vaultsim::files {

// A file descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor over to a caller that closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Opens `path` (absolute) for reading when it lies beneath `root`, following links only while
// they stay beneath it: openat2 with RESOLVE_BENEATH, or on kernels without it an open followed by
// a check of where the opened descriptor really is.
Result<Fd> open_beneath(const std::filesystem::path& root, const std::filesystem::path& path);

// The folders originals may live in: the share and the browse roots. Every reader of originals
// opens through this set.
class OriginalRoots {
 public:
  static void add(const std::filesystem::path& root);
  // Opens `path` beneath the deepest known root that holds it; refused outside every root.
  static Result<Fd> open(const std::filesystem::path& path);
};

// Writes `bytes` to `target` (beneath `root`) through `<target>.partial`, created with
// O_CREAT|O_EXCL|O_NOFOLLOW in a folder opened beneath `root`, then renamed over `target`. A
// stale `.partial` (a leftover or a planted link) is unlinked, never written through.
Result<void> replace_file(const std::filesystem::path& root, const std::filesystem::path& target,
                          std::string_view bytes, mode_t mode = 0644);

}  // namespace zavo::vaultsim::files
