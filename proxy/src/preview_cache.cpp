// The folder of one vault server:
//   salt            32 random bytes in hex, mixed into every session's hash
//   entries/<url>   one picture: a short text header (length, SHA-256, content type, cache
//                   control), an empty line, the bytes; named by the SHA-256 of its URL
//   grants/<session> the URLs granted to one session, a line each; removed at sign-out or 401
// Recency is the entries' modification time, touched at every hit, so that it outlives the run.
#include "preview_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "zavo/hex.h"
#include "zavo/sha256.h"

namespace zavo::proxy {

namespace fs = std::filesystem;
namespace beast = boost::beast;

namespace {

constexpr std::string_view kMagic = "zavo-preview 1\n";
constexpr std::size_t kHeaderLimit = 4096;
constexpr std::uint64_t kLargestEntry = 32 * 1024 * 1024;
constexpr std::string_view kSessionCookie = "zavo_session";
// A session not granted anything for this long has ended without a sign-out: its grants go.
constexpr auto kGrantsKept = std::chrono::hours(24 * 30);

bool is_hex64(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string random_hex(std::size_t bytes) {
  std::random_device device;
  std::string raw(bytes, '\0');
  for (auto& c : raw) c = static_cast<char>(device() & 0xff);
  return to_hex(raw);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A folder of this user's own: made 0700 where missing; an existing one must be a folder, not a
// link, owned by this user, and is made 0700.
Result<void> own_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Error{os_error_text(errno)};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Error{os_error_text(errno)};
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return Error{path.string() + " is not a folder of this user"};
  }
  if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    return Error{os_error_text(errno)};
  }
  return {};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A regular file's bytes (never through a link), at most `limit` of them.
// With `touch`, its modification time becomes now.
std::optional<std::string> read_file(const fs::path& path, std::uint64_t limit,
                                     bool touch = false) {
  int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (raw < 0) return std::nullopt;
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > limit)
    return std::nullopt;
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  if (touch) ::futimens(fd.get(), nullptr);
  return data;
}

// Writes `bytes` to `path` whole or not at all: a new temporary file beside it (never through a
// link, never an existing one), then a rename over it.
bool write_atomically(const fs::path& path, std::string_view head, std::string_view bytes) {
  fs::path temp = path.parent_path() / (".tmp-" + random_hex(8));
  int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (raw < 0) return false;
  bool written;
  {
    Fd fd(raw);
    written = write_all(fd.get(), head) && write_all(fd.get(), bytes);
  }
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// The picture in an entry file's bytes, when its length and hash hold.
std::optional<CachedPreview> parse_entry(std::string data) {
  if (!std::string_view(data).starts_with(kMagic)) return std::nullopt;
  auto end = data.find("\n\n");
  if (end == std::string::npos || end > kHeaderLimit) return std::nullopt;
  CachedPreview out;
  std::string length, sum;
  std::string_view header(data.data() + kMagic.size(), end + 1 - kMagic.size());
  while (!header.empty()) {
    auto line_end = header.find('\n');
    std::string_view line = header.substr(0, line_end);
    header.remove_prefix(line_end + 1);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = line.substr(0, colon);
    std::string value(trim(line.substr(colon + 1)));
    if (name == "length") length = value;
    if (name == "sha256") sum = value;
    if (name == "content-type") out.content_type = value;
    if (name == "cache-control") out.cache_control = value;
  }
  data.erase(0, end + 2);
  if (length != std::to_string(data.size()) || sha256_hex(data) != sum) return std::nullopt;
  out.body = std::move(data);
  return out;
}

// "/api/quick-preview/{fileId}/thumbnail" or ".../preview".
bool is_preview_path(std::string_view path) {
  constexpr std::string_view kPrefix = "/api/quick-preview/";
  if (!path.starts_with(kPrefix)) return false;
  path.remove_prefix(kPrefix.size());
  auto slash = path.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view id = path.substr(0, slash), kind = path.substr(slash + 1);
  bool plain_id =
      !id.empty() && id != "." && id != ".." && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
               c == '~';
      });
  return plain_id && (kind == "thumbnail" || kind == "preview");
}

}  // namespace

Result<std::shared_ptr<PreviewCache>> PreviewCache::open(const fs::path& root,
                                                         std::string_view upstream_url,
                                                         std::uint64_t max_bytes) {
  std::error_code ec;
  if (!root.parent_path().empty()) fs::create_directories(root.parent_path(), ec);
  std::shared_ptr<PreviewCache> cache(new PreviewCache());
  cache->folder_ = root / "previews" / sha256_hex(upstream_url).substr(0, 32);
  for (const fs::path& folder : {root, root / "previews", cache->folder_,
                                 cache->folder_ / "entries", cache->folder_ / "grants"}) {
    if (auto made = own_folder(folder); !made) return Error{made.error()};
  }
  cache->max_bytes_ = max_bytes;
  cache->entry_limit_ = std::min(kLargestEntry, max_bytes / 2);

  fs::path salt = cache->folder_ / "salt";
  auto kept = read_file(salt, 64);
  if (!kept || !is_hex64(*kept)) {
    std::string fresh = random_hex(32);
    if (!write_atomically(salt, "", fresh)) return Error{"the cache's salt cannot be written"};
    kept = read_file(salt, 64);  // another process may have written its own just now
    if (!kept || !is_hex64(*kept)) return Error{"the cache's salt cannot be read"};
  }
  cache->salt_ = std::move(*kept);
  if (auto loaded = cache->load(); !loaded) return Error{loaded.error()};
  return cache;
}

Result<void> PreviewCache::load() {
  struct Found {
    fs::file_time_type used;
    std::string url;
    std::uint64_t bytes;
  };
  std::vector<Found> found;
  std::error_code ec;
  fs::directory_iterator entries(folder_ / "entries", ec);
  if (ec) return Error{os_error_text(ec)};
  // A file that cannot be looked at is left out; what cannot be listed any further is too.
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    const auto& item = *entries;
    std::error_code item_ec;
    std::string name = item.path().filename().string();
    if (name.starts_with(".tmp-")) {
      fs::remove(item.path(), item_ec);  // a write that did not finish
      continue;
    }
    auto status = item.symlink_status(item_ec);
    if (item_ec || !is_hex64(name) || !fs::is_regular_file(status)) continue;
    auto bytes = item.file_size(item_ec);
    auto used = item.last_write_time(item_ec);
    if (!item_ec) found.push_back({used, std::move(name), bytes});
  }
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.used > b.used; });
  std::lock_guard lock(mutex_);
  for (auto& f : found) {
    recency_.push_back(f.url);
    entries_[f.url] = Entry{f.bytes, std::prev(recency_.end())};
    total_ += f.bytes;
  }
  while (total_ > max_bytes_ && !recency_.empty()) drop_locked(recency_.back());

  auto stale_before = fs::file_time_type::clock::now() - kGrantsKept;
  ec.clear();
  for (fs::directory_iterator grants(folder_ / "grants", ec);
       !ec && grants != fs::directory_iterator(); grants.increment(ec)) {
    const auto& item = *grants;
    std::error_code item_ec;
    std::string session = item.path().filename().string();
    if (!is_hex64(session) || !fs::is_regular_file(item.symlink_status(item_ec))) {
      if (session.starts_with(".tmp-")) fs::remove(item.path(), item_ec);
      continue;
    }
    auto written = item.last_write_time(item_ec);
    if (item_ec || written < stale_before) {
      fs::remove(item.path(), item_ec);
      continue;
    }
    auto text = read_file(item.path(), 64 * 1024 * 1024);
    if (!text) continue;
    auto& urls = grants_[session];
    std::string kept;
    bool dropped = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
      auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      if (is_hex64(line) && entries_.contains(std::string(line)) &&
          urls.insert(std::string(line)).second) {
        kept.append(line).push_back('\n');
      } else {
        dropped = true;
      }
    }
    // Grants of pictures no longer kept are written out of the file.
    if (dropped) write_atomically(item.path(), "", kept);
  }
  return {};
}

std::optional<std::string> PreviewCache::session_of(const http::request_header<>& head) const {
  std::string credential;
  for (auto& field : head) {
    if (field.name() != http::field::cookie) continue;
    std::string_view rest = field.value();
    while (!rest.empty()) {
      auto end = rest.find(';');
      std::string_view pair = trim(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      auto eq = pair.find('=');
      if (eq == std::string_view::npos || trim(pair.substr(0, eq)) != kSessionCookie) continue;
      auto value = trim(pair.substr(eq + 1));
      if (value.empty()) continue;
      credential.append(value).push_back('\n');
    }
  }
  if (credential.empty()) return std::nullopt;
  return sha256_hex(salt_ + "\n" + credential);
}

std::optional<PreviewKey> PreviewCache::key_for(const http::request_header<>& head,
                                                std::string_view target) const {
  if (head.method() != http::verb::get || head.count(http::field::range) ||
      head.count(http::field::authorization))
    return std::nullopt;
  if (!is_preview_path(target.substr(0, target.find('?')))) return std::nullopt;
  auto session = session_of(head);
  if (!session) return std::nullopt;
  return PreviewKey{sha256_hex(target), std::move(*session)};
}

std::optional<CachedPreview> PreviewCache::find(const PreviewKey& key) {
  std::uint64_t expected = 0;
  {
    std::lock_guard lock(mutex_);
    auto grants = grants_.find(key.session);
    if (grants == grants_.end() || !grants->second.contains(key.url)) return std::nullopt;
    auto entry = entries_.find(key.url);
    if (entry == entries_.end()) return std::nullopt;
    recency_.splice(recency_.begin(), recency_, entry->second.use);
    expected = entry->second.bytes;
  }
  // Recency outlives the run: a hit touches the entry.
  auto data = read_file(folder_ / "entries" / key.url, expected, true);
  auto picture = data ? parse_entry(std::move(*data)) : std::nullopt;
  if (!picture) {
    std::lock_guard lock(mutex_);
    if (entries_.contains(key.url)) drop_locked(key.url);
  }
  return picture;
}

bool PreviewCache::keeps(const ResponseHead& head) const {
  if (head.status != 200) return false;
  bool immutable = false;
  for (auto& [name, value] : head.headers) {
    if (beast::iequals(name, "set-cookie") || beast::iequals(name, "vary") ||
        beast::iequals(name, "content-encoding"))
      return false;
    if (beast::iequals(name, "content-length")) {
      char* end = nullptr;
      if (std::strtoull(value.c_str(), &end, 10) > entry_limit_) return false;
    }
    if (!beast::iequals(name, "cache-control")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      auto end = rest.find(',');
      auto token = trim(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      if (beast::iequals(token, "no-store") || beast::iequals(token, "no-cache")) return false;
      immutable = immutable || beast::iequals(token, "immutable");
    }
  }
  return immutable;
}

void PreviewCache::store(const PreviewKey& key, const ResponseHead& head, std::string_view body) {
  if (body.size() > entry_limit_) return;
  {
    std::lock_guard lock(mutex_);
    if (entries_.contains(key.url)) return grant_locked(key);
  }
  std::string content_type = "application/octet-stream", cache_control;
  for (auto& [name, value] : head.headers) {
    // Header values came through curl line by line; a line break would end the header early.
    if (value.find_first_of("\r\n") != std::string::npos) return;
    if (beast::iequals(name, "content-type")) content_type = value;
    if (beast::iequals(name, "cache-control")) cache_control = value;
  }
  std::string header = std::string(kMagic) + "length: " + std::to_string(body.size()) +
                       "\nsha256: " + sha256_hex(body) + "\ncontent-type: " + content_type +
                       "\ncache-control: " + cache_control + "\n\n";
  fs::path path = folder_ / "entries" / key.url;
  std::lock_guard lock(mutex_);
  if (!entries_.contains(key.url)) {
    // Written under the lock, so that index and folder agree; a picture is tens of KiB, and
    // this runs once its answer has gone to the window.
    if (!write_atomically(path, header, body)) return;
    insert_locked(key.url, header.size() + body.size());
  }
  grant_locked(key);
}

void PreviewCache::forget(const std::string& session) {
  std::lock_guard lock(mutex_);
  grants_.erase(session);
  ::unlink((folder_ / "grants" / session).c_str());
}

std::uint64_t PreviewCache::size_bytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

void PreviewCache::insert_locked(const std::string& url, std::uint64_t bytes) {
  recency_.push_front(url);
  entries_[url] = Entry{bytes, recency_.begin()};
  total_ += bytes;
  // Least recently used out first; the newest stays even where it alone fills the cache.
  while (total_ > max_bytes_ && recency_.size() > 1) drop_locked(recency_.back());
}

void PreviewCache::drop_locked(std::string url) {
  auto entry = entries_.find(url);
  if (entry == entries_.end()) return;
  ::unlink((folder_ / "entries" / url).c_str());
  total_ -= entry->second.bytes;
  recency_.erase(entry->second.use);
  entries_.erase(entry);
  for (auto& [session, urls] : grants_) urls.erase(url);
}

void PreviewCache::grant_locked(const PreviewKey& key) {
  if (!grants_[key.session].insert(key.url).second) return;
  int raw = ::open((folder_ / "grants" / key.session).c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (raw < 0) return;
  Fd fd(raw);
  write_all(fd.get(), key.url + "\n");
}

}  // namespace zavo::proxy
