// Folder browsing over real directories (the browse roots): roots, listings, previews of single
// files and bringing files into the catalog. Every path a request names is resolved against the
// roots (".." and symbolic links included) and refused when it lands outside all of them. Names
// are shown and read back as files/names.h does, so a listed name can always be sent again.
#pragma once

#include <boost/asio/thread_pool.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/store.h"
#include "files/beneath.h"
#include "http/server.h"
#include "zavo/vaultsim.h"

namespace zavo::vaultsim {

// One browse root: the name and path the API shows, and the directory on this machine.
struct BrowseRoot {
  std::string name;
  std::string path;  // absolute, lexically normal, no trailing slash
  std::filesystem::path disk;
};

// The roots named by ZAVO_BROWSE_ROOTS (absolute folders separated by ":"), or none when the
// variable is absent or empty; the error names a relative entry.
Result<std::vector<std::filesystem::path>> browse_roots_from_env(
    const std::function<std::optional<std::string>(const char*)>& getenv);

// A path named by a request, resolved inside its root.
struct ResolvedPath {
  const BrowseRoot* root = nullptr;
  std::string path;            // as the API names it (root path + "/" + relative part)
  std::filesystem::path disk;  // canonical location on this machine
};

// File name extensions (lower case) that get a preview tile in the folder browser.
bool is_previewable_name(const std::string& name);

class Folders {
 public:
  // `roots` empty: the sample library's root ("/share/Art", stored under `share_root`).
  Folders(Store& store, const std::vector<std::filesystem::path>& roots,
          const std::filesystem::path& share_root, std::filesystem::path cache_dir);
  ~Folders();

  struct Call {
    std::string path;  // the request path, "/api/fs/..."
    bool get = false, post = false;
    const Params* params = nullptr;
    const json* body = nullptr;
  };
  // Answers a request under /api/fs/; whether the caller's role may make it is the route table's
  // check, done before. Failures found at once are refused with a DomainError, later ones
  // (previews) are sent through `send`. `send` may be called from another thread.
  void route(const Call& call, const std::function<void(Response)>& send);

  const std::vector<BrowseRoot>& roots() const { return roots_; }
  // Refuses a malformed path (invalid), one outside every root or in the recovery folder
  // (forbidden), and one that does not exist (not_found).
  ResolvedPath resolve(const std::string& path) const;

  json list(const std::string& path) const;
  json ingest(const json& body);

 private:
  void preview(const std::string& path, const std::function<void(Response)>& send);
  // Opens a resolved file for reading beneath its root; refuses (forbidden) a file that is no
  // longer where it was resolved to be.
  files::Fd open(const ResolvedPath& file) const;

  // True when `disk` (canonical) is the share's recovery folder or lies in it: its copies are
  // reached only through the administrators' recovery requests, never by browsing.
  bool in_recovery(const std::filesystem::path& disk) const;

  Store& store_;
  std::vector<BrowseRoot> roots_;
  std::filesystem::path recovery_dir_;
  std::filesystem::path cache_dir_;
  boost::asio::thread_pool renderers_{2};
};

}  // namespace zavo::vaultsim
