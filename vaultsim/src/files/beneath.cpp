/*
 * Opens files beneath a root folder so that path resolution cannot leave it, and replaces files
 * there through an exclusively created temporary that is then renamed. A caller's absolute path is
 * first made relative to the root lexically; the root is opened as an O_PATH directory, and the
 * remainder is resolved with openat2 RESOLVE_BENEATH, or, where that is unavailable, with openat
 * followed by a /proc/self/fd check of where the descriptor landed. OriginalRoots keeps a
 * process-wide, mutex-guarded list of normalised roots and sends each open to the longest one
 * holding the path. Fd owns every descriptor and closes it on destruction or reassignment.
 */
#include "files/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace zavo::vaultsim::files {
namespace fs = std::filesystem;

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without the self-check, x = std::move(x) would close the descriptor and then keep the closed
  // number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// True when `path` is `base` or lies below it, both lexically normal.
bool within(const fs::path& path, const fs::path& base) {
  // Compares whole components, so "/a/bc" is not within "/a/b". Nothing is resolved here: ".."
  // stays a component, so both sides must already be normalised.
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

Error outside(const fs::path& path) {
  return Error{"The file " + path.filename().string() + " lies outside the library's folders."};
}

// Opens `relative` beneath the open directory `dir` with `flags`; `root` names it in messages
// and for the check where openat2 is missing.
Result<Fd> open_at_beneath(int dir, const fs::path& root, const fs::path& relative, int flags) {
  // Zero-initialised because openat2 rejects a nonzero mode when O_CREAT is absent.
  open_how how{};
  // openat2 refuses O_NOCTTY beside O_PATH, where open ignores it.
  if (!(flags & O_PATH)) flags |= O_NOCTTY;
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // RESOLVE_BENEATH fails any step that would leave dir, whether by ".." or by a link to an
  // absolute or outer path. RESOLVE_NO_MAGICLINKS also blocks /proc-style links.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
  if (fd >= 0) return Fd(static_cast<int>(fd));
  // EXDEV is openat2's answer to an escape and ELOOP its answer to a blocked magic link; both are
  // reported as outside the folders.
  if (errno == EXDEV || errno == ELOOP) return outside(root / relative);
  // ENOSYS and EPERM are taken to mean openat2 cannot be used here, so the fallback runs. Any
  // other error is a real failure to open.
  if (errno != ENOSYS && errno != EPERM)
    return Error{"Cannot open " + relative.filename().string() + ": " + os_error_text(errno)};

  // No openat2: open, then ask the kernel where the descriptor really is.
  Fd opened(::openat(dir, relative.c_str(), flags | O_CLOEXEC));
  if (!opened)
    return Error{"Cannot open " + relative.filename().string() + ": " + os_error_text(errno)};
  std::error_code ec;
  // /proc/self/fd/N reads back the path the kernel actually opened. The root is canonicalised so
  // that both sides have their links resolved before they are compared.
  const fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(opened.get()), ec);
  const fs::path base = fs::canonical(root, ec);
  if (ec || !within(real, base)) return outside(root / relative);
  return opened;
}

Result<fs::path> relative_to(const fs::path& root, const fs::path& path) {
  // The path must be absolute and is normalised first: "/lib/a/../b" under root "/lib" becomes the
  // relative path "b".
  const fs::path normal = path.lexically_normal();
  if (!normal.is_absolute() || !within(normal, root.lexically_normal())) return outside(path);
  fs::path relative = normal.lexically_relative(root.lexically_normal());
  // An empty remainder, or one that still begins with "..", is refused as outside.
  if (relative.empty() || *relative.begin() == "..") return outside(path);
  return relative;
}

std::mutex roots_mutex;
// A function-local static avoids depending on static initialisation order. Every access goes
// through roots_mutex.
std::vector<fs::path>& roots() {
  static std::vector<fs::path> list;
  return list;
}

}  // namespace

Result<Fd> open_beneath(const fs::path& root, const fs::path& path) {
  auto relative = relative_to(root, path);
  if (!relative) return Error{relative.error()};
  // The root is opened O_PATH only to anchor the lookup. The file itself is always opened
  // read-only.
  Fd dir(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Error{"Cannot open " + root.string() + ": " + os_error_text(errno)};
  return open_at_beneath(dir.get(), root, *relative, O_RDONLY);
}

// Paths that are equal after lexical normalisation are stored only once.
void OriginalRoots::add(const fs::path& root) {
  std::lock_guard lock(roots_mutex);
  const fs::path normal = root.lexically_normal();
  for (auto& known : roots())
    if (known == normal) return;
  roots().push_back(normal);
}

Result<Fd> OriginalRoots::open(const fs::path& path) {
  fs::path best;
  {
    std::lock_guard lock(roots_mutex);
    const fs::path normal = path.lexically_normal();
    for (auto& root : roots())
      if (within(normal, root) && root.native().size() > best.native().size()) best = root;
  }
  if (best.empty()) return outside(path);
  return open_beneath(best, path);
}

Result<void> replace_file(const fs::path& root, const fs::path& target, std::string_view bytes,
                          mode_t mode) {
  auto relative = relative_to(root, target);
  if (!relative) return Error{relative.error()};
  const std::string name = relative->filename().string();
  const std::string partial = name + ".partial";
  Fd base(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!base) return Error{"Cannot open " + root.string() + ": " + os_error_text(errno)};
  Fd dir;
  // The parent folder is opened beneath the root with the same link rules, so a linked
  // intermediate folder cannot redirect the write.
  if (relative->has_parent_path()) {
    auto opened = open_at_beneath(base.get(), root, relative->parent_path(), O_PATH | O_DIRECTORY);
    if (!opened) return Error{opened.error()};
    dir = std::move(*opened);
  } else {
    dir = std::move(base);
  }
  // O_EXCL makes creation fail if anything already sits at the .partial name, even a link, instead
  // of writing through it.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  Fd out(::openat(dir.get(), partial.c_str(), flags, mode));
  // On EEXIST the stale entry itself is unlinked (a link, not its target) and creation is retried
  // once. A second failure is reported.
  if (!out && errno == EEXIST && ::unlinkat(dir.get(), partial.c_str(), 0) == 0)
    out = Fd(::openat(dir.get(), partial.c_str(), flags, mode));
  if (!out) return Error{"Cannot write " + name + ": " + os_error_text(errno)};
  // Loops over short writes and retries on EINTR. Any other write error removes the partial file.
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(out.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::unlinkat(dir.get(), partial.c_str(), 0);
      return Error{"Cannot write " + name + ": " + os_error_text(err)};
    }
    done += static_cast<std::size_t>(n);
  }
  // fchmod sets the exact mode, which the umask may have narrowed at creation. release() hands the
  // descriptor to ::close so Fd will not close it a second time, and close's result is checked
  // before renameat replaces the target within the same folder. Any failure in this chain removes
  // the partial file.
  if (::fchmod(out.get(), mode) != 0 || ::close(out.release()) != 0 ||
      ::renameat(dir.get(), partial.c_str(), dir.get(), name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir.get(), partial.c_str(), 0);
    return Error{"Cannot write " + name + ": " + os_error_text(err)};
  }
  return {};
}

}  // namespace zavo::vaultsim::files
