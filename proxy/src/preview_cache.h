// Preview pictures that the vault server marks immutable, kept on disk across runs so that a
// second start needs none of them from the server, and served only to the session that fetched
// them. Shared by every worker; one lock guards its index, and no file I/O runs under it but
// the short steps that keep index and folder in agreement.
#pragma once

#include <boost/beast/http.hpp>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "upstream.h"
#include "zavo/result.h"

namespace zavo::proxy {

namespace http = boost::beast::http;

inline constexpr std::uint64_t kDefaultPreviewCacheBytes = 2ull * 1024 * 1024 * 1024;

// The user's cache folder for this application: $XDG_CACHE_HOME/com.zavo.vault or
// ~/.cache/com.zavo.vault, ~/Library/Caches/com.zavo.vault on macOS. One implementation per
// platform; nullopt without a home folder.
std::optional<std::filesystem::path> user_cache_folder();

// A request the cache takes part in: which picture, and which session asks for it.
struct PreviewKey {
  std::string url;      // SHA-256 of the request target, in hex: the entry's file name
  std::string session;  // SHA-256 of the folder's salt and the session cookie, in hex
};

struct CachedPreview {
  std::string content_type;
  std::string cache_control;
  std::string body;
};

class PreviewCache {
 public:
  // Opens, creating it where needed, the folder of the vault server `upstream_url` below `root`
  // (0700, owned by this user, no link anywhere on the way from `root`), and reads its index.
  // An error leaves the proxy without a cache.
  static Result<std::shared_ptr<PreviewCache>> open(const std::filesystem::path& root,
                                                    std::string_view upstream_url,
                                                    std::uint64_t max_bytes);

  // The session a request's cookies carry, hashed; nullopt when it carries none.
  std::optional<std::string> session_of(const http::request_header<>& head) const;
  // The key of a GET of a preview picture by a session, without a range; nullopt otherwise.
  std::optional<PreviewKey> key_for(const http::request_header<>& head,
                                    std::string_view target) const;

  // The kept picture, when this session has been granted it and the bytes are whole. A damaged
  // entry is dropped (the request then goes to the vault server).
  std::optional<CachedPreview> find(const PreviewKey& key);
  // Whether the vault server's answer may be kept: 200, immutable, nothing personal about it.
  bool keeps(const ResponseHead& head) const;
  // The most bytes one picture may have to be kept.
  std::uint64_t entry_limit() const { return entry_limit_; }
  // The vault server answered this session 200 for the picture: keep the bytes if they are not
  // kept yet (atomically: a temporary file, then a rename), and grant them to the session.
  void store(const PreviewKey& key, const ResponseHead& head, std::string_view body);
  // Sign-out or a 401: the session's grants are forgotten, here and on disk.
  void forget(const std::string& session);

  // Bytes of kept pictures, their files' headers included.
  std::uint64_t size_bytes() const;

 private:
  struct Entry {
    std::uint64_t bytes = 0;
    std::list<std::string>::iterator use;  // its place in recency order
  };

  PreviewCache() = default;
  Result<void> load();
  void insert_locked(const std::string& url, std::uint64_t bytes);
  void drop_locked(std::string url);  // a copy: it may name the list's own element
  void grant_locked(const PreviewKey& key);

  std::filesystem::path folder_;  // this vault server's folder
  std::string salt_;
  std::uint64_t max_bytes_ = kDefaultPreviewCacheBytes;
  std::uint64_t entry_limit_ = 0;

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> recency_;  // most recently used first
  std::uint64_t total_ = 0;
  std::unordered_map<std::string, std::unordered_set<std::string>> grants_;
};

}  // namespace zavo::proxy
