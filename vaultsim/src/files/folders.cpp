/*
 * Serves browsing of configured folders: it turns request paths into files on disk inside a browse
 * root, lists folders, renders cached JPEG previews on a background pool, and passes chosen files
 * to the catalog. resolve is the gate every entry point passes first: it normalises the path,
 * picks the deepest root whose API path prefixes it, maps listing names back to disk names,
 * follows links, and refuses anything landing outside that root or in the share's recovery folder.
 * Files are then read through open, which reopens them beneath the canonical root. The constructor
 * registers the share and every browse root with OriginalRoots, and the destructor waits for
 * pending renders.
 */
#include "files/folders.h"

#include <sys/stat.h>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>

#include "files/beneath.h"
#include "files/names.h"
#include "files/pictures.h"
#include "zavo/iso_time.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;

namespace {

// With no browse roots configured, the share root is shown under kSampleRoot. kMaxIngest caps the
// number of paths in one ingest request, and kPreviewEdge is the longest edge, in pixels, of
// folder previews.
constexpr const char* kSampleRoot = "/share/Art";
constexpr std::size_t kMaxIngest = 500;
constexpr int kPreviewEdge = 480;

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string extension_of(const std::string& name) {
  // A lone leading dot is not an extension: ".bashrc" gives "", "Photo.JPG" gives "jpg" and "a."
  // gives "".
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : lower(name.substr(dot + 1));
}

// True when `path` is `base` or lies below it (both canonical).
bool within(const fs::path& path, const fs::path& base) {
  // Compares whole components, so "/r/ab" is not within "/r/a". Both sides must already be
  // canonical, since ".." is not resolved here.
  auto p = path.begin(), b = base.begin();
  for (; b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

// The catalog's format name for a file name.
std::string format_of(const std::string& name) {
  // "IMG.Jpeg" gives "JPEG", "scan.tif" gives "TIFF", "x.png" gives "PNG", and a name with no
  // extension gives "FILE".
  std::string ext = extension_of(name);
  if (ext == "jpg" || ext == "jpeg") return "JPEG";
  if (ext == "tif" || ext == "tiff") return "TIFF";
  if (ext.empty()) return "FILE";
  for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

bool is_previewable_name(const std::string& name) {
  // The check goes by extension alone, case-insensitively. Keep the declared size equal to the
  // number of names, because unfilled slots would be null pointers compared against ext.
  static const std::array<const char*, 23> kExtensions = {
      "jpg", "jpeg", "png",  "webp", "gif",  "bmp", "tif", "tiff", "svg", "psd",  "psb", "pdf",
      "ai",  "eps",  "indd", "tga",  "avif", "ico", "mp4", "mov",  "mkv", "webm", "avi"};
  std::string ext = extension_of(name);
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

Result<std::vector<fs::path>> browse_roots_from_env(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  std::vector<fs::path> roots;
  // The variable is a colon-separated list: "/a::/b:" yields /a and /b, empty entries are skipped,
  // and an unset variable yields no roots. One relative entry, or one with a NUL, fails the whole
  // variable.
  auto value = getenv("ZAVO_BROWSE_ROOTS");
  if (!value) return roots;
  std::string_view rest(*value);
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string entry(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (entry.empty()) continue;
    if (entry.find('\0') != std::string::npos || entry[0] != '/')
      return Error{"ZAVO_BROWSE_ROOTS names folders by absolute path; “" + entry + "” is not one."};
    roots.emplace_back(entry);
  }
  return roots;
}

Folders::Folders(const std::vector<fs::path>& roots, const fs::path& share_root, fs::path cache_dir)
    : recovery_dir_(share_root / ".recovery"), cache_dir_(std::move(cache_dir)) {
  // The share root is registered as an original root even when browse roots are configured, so
  // originals in the share stay readable.
  files::OriginalRoots::add(share_root);
  for (auto& root : roots) files::OriginalRoots::add(root);
  if (roots.empty()) {
    roots_.push_back({"Art", kSampleRoot, share_root});
    return;
  }
  for (auto& root : roots) {
    // Trailing slashes are trimmed while a bare "/" is kept. A root whose last component is empty,
    // such as "/", is named by its API path instead of its folder name.
    std::string disk = root.lexically_normal().string();
    while (disk.size() > 1 && disk.back() == '/') disk.pop_back();
    const std::string path = files::api_path(disk);
    const std::string name = files::api_name(fs::path(disk).filename().string());
    roots_.push_back({name.empty() ? path : name, path, fs::path(disk)});
  }
}

Folders::~Folders() {
  // Waits for the preview renders posted by preview to finish.
  renderers_.join();
}

ResolvedPath Folders::resolve(const std::string& path) const {
  if (path.empty()) refuse(Refusal::invalid, "Name a folder or file with ?path=….");
  if (path.find('\0') != std::string::npos)
    refuse(Refusal::invalid, "A path cannot contain a NUL character.");
  if (path[0] != '/') refuse(Refusal::invalid, "Paths start with “/”.");
  // "/Art/x/../y/" becomes "/Art/y", so roots match the normalised form without a trailing slash.
  std::string normal = fs::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();

  const BrowseRoot* root = nullptr;
  for (auto& r : roots_) {
    // A match needs a component boundary: root "/Art" holds "/Art" and "/Art/y" but not
    // "/Artwork". A root at "/" holds every path, and the longest matching root wins.
    bool inside = normal == r.path || r.path == "/" ||
                  (normal.size() > r.path.size() && normal.rfind(r.path, 0) == 0 &&
                   normal[r.path.size()] == '/');
    if (inside && (!root || r.path.size() > root->path.size())) root = &r;
  }
  if (!root) refuse(Refusal::forbidden, "This path lies outside the browse roots.");

  std::error_code ec;
  fs::path base = fs::canonical(root->disk, ec);
  if (ec) refuse(Refusal::not_found, "The browse root " + root->path + " is not available.");
  // The remainder after the root path, without its leading slashes: "/Art/y/z.jpg" under root
  // "/Art" gives "y/z.jpg".
  std::string rel = normal.substr(std::min(normal.size(), root->path.size()));
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  // Names in the request are names as listings show them.
  auto disk_rel = files::disk_path_of(rel);
  if (!disk_rel) refuse(Refusal::not_found, "No such file or folder: " + normal);
  // weakly_canonical resolves links through every existing prefix, so the containment check below
  // sees where a link really leads.
  fs::path target = fs::weakly_canonical(rel.empty() ? base : base / *disk_rel, ec);
  if (ec) refuse(Refusal::not_found, "No such file or folder: " + normal);
  // Symbolic links are followed; where they lead must still be inside the root.
  if (!within(target, base)) refuse(Refusal::forbidden, "This path lies outside the browse roots.");
  // Existence is checked only after containment, so a path outside the root is refused as
  // forbidden rather than reported as missing.
  if (!fs::exists(target, ec)) refuse(Refusal::not_found, "No such file or folder: " + normal);
  if (in_recovery(target))
    refuse(Refusal::forbidden, "The recovery folder is reached only through recovery requests.");
  return {root, normal, target};
}

files::Fd Folders::open(const ResolvedPath& file) const {
  std::error_code ec;
  // The canonical root is used because resolve's disk path is canonical too, so the lexical
  // relative_to inside open_beneath can match them. Every open failure is reported as outside the
  // roots.
  const fs::path base = fs::canonical(file.root->disk, ec);
  if (ec) refuse(Refusal::not_found, "The browse root " + file.root->path + " is not available.");
  auto opened = files::open_beneath(base, file.disk);
  if (!opened) refuse(Refusal::forbidden, "This path lies outside the browse roots.");
  return std::move(*opened);
}

bool Folders::in_recovery(const fs::path& disk) const {
  std::error_code ec;
  // If the recovery folder cannot be canonicalised, nothing counts as inside it.
  const fs::path recovery = fs::weakly_canonical(recovery_dir_, ec);
  return !ec && within(disk, recovery);
}

json Folders::roots_json() const {
  json roots = json::array();
  for (auto& r : roots_) roots.push_back({{"name", r.name}, {"path", r.path}});
  return {{"roots", roots}};
}

json Folders::list(const std::string& path) const {
  ResolvedPath folder = resolve(path);
  std::error_code ec;
  if (!fs::is_directory(folder.disk, ec)) refuse(Refusal::invalid, "Not a folder: " + folder.path);
  fs::directory_iterator it(folder.disk, fs::directory_options::skip_permission_denied, ec);
  if (ec) refuse(Refusal::forbidden, "Cannot read " + folder.path + ": " + os_error_text(ec));
  fs::path base = fs::canonical(folder.root->disk, ec);

  struct Entry {
    std::string name;
    bool dir;
    std::int64_t size;
    std::time_t mtime;
  };
  std::vector<Entry> entries;
  // Iterating with an error code makes any read error end the loop; the error is then reported
  // after it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;  // hidden, as a file manager shows them
    if (it->is_symlink(ec)) {
      // A link is listed only when it leads somewhere inside the root.
      fs::path target = fs::canonical(it->path(), ec);
      if (ec || !within(target, base) || in_recovery(target)) continue;
    }
    struct stat st {};
    // stat follows links, so a listed link shows its target's type and size. Sockets, devices and
    // other non-regular entries are skipped.
    if (::stat(it->path().c_str(), &st) != 0) continue;
    bool dir = S_ISDIR(st.st_mode);
    if (!dir && !S_ISREG(st.st_mode)) continue;
    entries.push_back(
        {files::api_name(name), dir, dir ? 0 : static_cast<std::int64_t>(st.st_size), st.st_mtime});
  }
  if (ec) refuse(Refusal::failed, "Cannot read " + folder.path + ": " + os_error_text(ec));
  // Folders come first, then names compared case-insensitively. The byte order breaks ties, so "A"
  // always precedes "a".
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.dir != b.dir) return a.dir;
    std::string ka = lower(a.name), kb = lower(b.name);
    return ka != kb ? ka < kb : a.name < b.name;
  });
  json out = json::array();
  for (auto& e : entries)
    out.push_back({{"name", e.name},
                   {"isDir", e.dir},
                   {"size", e.size},
                   {"mtime", iso_utc(std::chrono::system_clock::from_time_t(e.mtime))}});
  return {{"path", folder.path}, {"root", folder.root->path}, {"entries", out}};
}

void Folders::preview(const std::string& path, const std::function<void(PreviewOutcome)>& done) {
  ResolvedPath file = resolve(path);
  std::error_code ec;
  if (!fs::is_regular_file(file.disk, ec)) refuse(Refusal::invalid, "Not a file: " + file.path);
  if (!is_previewable_name(file.path))
    refuse(Refusal::unsupported, "Files of this kind have no preview.");
  // The descriptor is shared so that the posted render keeps it open after preview has returned.
  auto original = std::make_shared<files::Fd>(open(file));
  struct stat st {};
  if (::fstat(original->get(), &st) != 0)
    refuse(Refusal::not_found, "No such file or folder: " + file.path);
  // A changed file (size or time) gets a new rendition.
  std::ostringstream key;
  // The cache name hashes the disk path, size and mtime into 16 hex digits plus ".jpg", so an
  // edited file gets a new rendition.
  key << file.disk.string() << '\n' << st.st_size << '\n' << st.st_mtime;
  char name[32];
  std::snprintf(name, sizeof name, "%016zx.jpg", std::hash<std::string>{}(key.str()));
  fs::path out = cache_dir_ / "folders" / name;

  // On a cache hit, done runs at once on the caller's thread. Otherwise it runs later on a
  // renderer thread, with failures passed to done rather than thrown.
  if (fs::exists(out, ec)) return done({std::nullopt, {}, out});
  boost::asio::post(renderers_, [original, out, done, shown = file.path] {
    auto made = render_rendition(original->get(), shown, kPreviewEdge, out);
    if (!made)
      return done({Refusal::unprocessable, "No preview could be made of " + shown + ".", {}});
    done({std::nullopt, {}, out});
  });
}

json Folders::ingest(const json& body, const Add& add) {
  if (!body.is_object() || !body.contains("paths") || !body["paths"].is_array())
    refuse(Refusal::invalid, "Send {\"paths\": [...]}.");
  const json& paths = body["paths"];
  if (paths.empty()) refuse(Refusal::invalid, "Name at least one file.");
  if (paths.size() > kMaxIngest)
    refuse(Refusal::invalid, "At most " + std::to_string(kMaxIngest) + " files at once.");

  json answers = json::array();
  std::vector<IngestFile> files;
  // Files that resolve keep their place among the answers: the paths [good, bad, good] give slots
  // [0, 2].
  std::vector<std::size_t> slots;  // answers[i] waiting for files[k]
  for (auto& p : paths) {
    std::string shown = p.is_string() ? p.get<std::string>() : p.dump();
    // A refusal for one path becomes that path's error answer, and the other paths still go ahead.
    // Any other exception aborts the whole request.
    try {
      if (!p.is_string()) refuse(Refusal::invalid, "Paths are texts.");
      ResolvedPath file = resolve(p.get<std::string>());
      std::error_code ec;
      if (!fs::is_regular_file(file.disk, ec)) refuse(Refusal::invalid, "Not a file: " + file.path);
      const files::Fd original = open(file);
      struct stat st {};
      if (::fstat(original.get(), &st) != 0)
        refuse(Refusal::not_found, "No such file or folder: " + file.path);
      // Size and mtime come from fstat on the opened descriptor, so they describe the file
      // actually read rather than whatever the name points to now.
      IngestFile in{file.path, file.disk, format_of(file.path),
                    static_cast<std::int64_t>(st.st_size),
                    iso_utc(std::chrono::system_clock::from_time_t(st.st_mtime))};
      // A file libvips cannot read as a picture has no dimensions.
      if (auto size = picture_size(Source(original.get()))) std::tie(in.width, in.height) = *size;
      slots.push_back(answers.size());
      answers.push_back({{"path", file.path}});
      files.push_back(std::move(in));
    } catch (const DomainError& e) {
      answers.push_back({{"path", shown}, {"error", e.message}});
    }
  }
  if (!files.empty()) {
    // add is called once with every readable file, and its ids are written back by position
    // through slots.
    auto ids = add(files);
    for (std::size_t k = 0; k < ids.size(); ++k) answers[slots[k]]["assetId"] = ids[k];
  }
  return {{"assets", answers}};
}

}  // namespace zavo::vaultsim
