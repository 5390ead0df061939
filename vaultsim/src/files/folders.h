// Folder browsing over real directories (the browse roots): roots, listings, previews of single
// files and reading the files to bring into the catalog. Every path a request names is resolved
// against the roots (".." and symbolic links included) and refused when it lands outside all of
// them. Names are shown and read back as files/names.h does, so a listed name can always be sent
// again.
#pragma once

#include <boost/asio/thread_pool.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/beneath.h"
#include "files/pictures.h"
#include "zavo/result.h"

namespace zavo::vaultsim {

using json = nlohmann::json;

// A real file to bring into the catalog.
struct IngestFile {
  std::string path;            // as the API names it
  std::filesystem::path disk;  // where it is read from
  std::string format;
  std::int64_t bytes = 0;
  std::string mtime;  // ISO 8601, UTC
  int width = 0, height = 0;
};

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
  Folders(const std::vector<std::filesystem::path>& roots, const std::filesystem::path& share_root,
          std::filesystem::path cache_dir);
  ~Folders();

  const std::vector<BrowseRoot>& roots() const { return roots_; }
  // The roots as the API lists them.
  json roots_json() const;
  // Refuses a malformed path (invalid), one outside every root or in the recovery folder
  // (forbidden), and one that does not exist (not_found).
  ResolvedPath resolve(const std::string& path) const;

  json list(const std::string& path) const;
  // A preview of the file at `path`. What is wrong at once (the path, the kind of file) is
  // refused with a DomainError; `done` hears the rendition, or why none could be made, later
  // and possibly on another thread.
  void preview(const std::string& path, const std::function<void(PreviewOutcome)>& done);
  // Reads the files a body {paths: [...]} names and hands the readable ones to `add` (the
  // catalog's ingest, which answers each one's record id); answers each path with its record
  // or why it was not brought in.
  using Add = std::function<std::vector<std::string>(const std::vector<IngestFile>&)>;
  json ingest(const json& body, const Add& add);

 private:
  // Opens a resolved file for reading beneath its root; refuses (forbidden) a file that is no
  // longer where it was resolved to be.
  files::Fd open(const ResolvedPath& file) const;

  // True when `disk` (canonical) is the share's recovery folder or lies in it: its copies are
  // reached only through the administrators' recovery requests, never by browsing.
  bool in_recovery(const std::filesystem::path& disk) const;

  std::vector<BrowseRoot> roots_;
  std::filesystem::path recovery_dir_;
  std::filesystem::path cache_dir_;
  boost::asio::thread_pool renderers_{2};
};

}  // namespace zavo::vaultsim
