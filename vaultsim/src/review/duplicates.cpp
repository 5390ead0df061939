/*
 * Keeps an in-memory inventory of every regular file beneath the share root, with its SHA-256 and,
 * for catalogued pictures, a difference hash. From it, it answers three reviews: groups of exact
 * copies, pairs of near-duplicate pictures, and missing records whose last known checksum matches
 * a present file. A scanner thread rebuilds everything whenever request_scan sets scan_wanted_,
 * reusing earlier checksums whose size and mtime still match, and publishes under mutex_. forget
 * and remember patch the live inventory and are also logged while a scan runs, so its result does
 * not undo them. Near-duplicate decisions are saved in duplicates.db.
 */
#include "review/duplicates.h"

#include <sys/stat.h>
#include <algorithm>
#include <set>

#include "catalog/fields.h"
#include "catalog/schema.h"
#include "files/names.h"
#include "files/pictures.h"
#include "review/checksums.h"
#include "zavo/hex.h"
#include "zavo/sha256.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;

namespace {

// Rescans on request at most this often; operations force one.
constexpr auto kRescanAfter = std::chrono::seconds(3);

// The query's `text` for `key` as a whole number from `min` to `max`; `fallback` when empty.
int whole_text(const std::string& text, const std::string& key, int fallback, int min, int max) {
  // An empty parameter means the caller left it out.
  if (text.empty()) return fallback;
  try {
    std::size_t used = 0;
    // used must cover the whole text, so "12abc" is refused. stoi's invalid or out-of-range
    // exceptions fall through to the same refusal as a value outside min..max.
    int value = std::stoi(text, &used);
    if (used == text.size() && value >= min && value <= max) return value;
  } catch (const std::exception&) {
  }
  refuse(Refusal::invalid, "“" + key + "” must be a whole number from " + std::to_string(min) +
                               " to " + std::to_string(max) + ".");
}

// Path order as people read it: runs of digits compare by their value, so "copy (2)" comes
// before "copy (10)". Equal values with different leading zeros fall back to the text.
bool natural_less(std::string_view a, std::string_view b) {
  // Only ASCII digits start a numeric run, whatever the locale.
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      std::size_t i_end = i, j_end = j;
      while (i_end < a.size() && is_digit(a[i_end])) ++i_end;
      while (j_end < b.size() && is_digit(b[j_end])) ++j_end;
      std::string_view x = a.substr(i, i_end - i), y = b.substr(j, j_end - j);
      // Leading zeros are dropped before comparing. An all-zero run becomes empty, because the
      // npos from find_first_not_of is clamped to the size.
      x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
      y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
      // With zeros stripped, a longer run is the larger number. Equal lengths compare digit by
      // digit as text, so "10" vs "2" is settled by length and "12" vs "19" by text.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = i_end, j = j_end;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i, ++j;
    }
  }
  // One string ran out while equal so far in this reading. The one that ran out compares less.
  if (i < a.size() || j < b.size()) return i >= a.size();  // the shorter one first
  // Equal under the numeric reading, as "a01" and "a1" are. Plain text order then keeps the
  // comparison strict: "a01" sorts first because '0' < '1'.
  return a < b;
}

std::string lower_extension(const std::string& path) {
  auto dot = path.rfind('.');
  // A path with no dot gives an empty extension, which matches no visual type.
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool visual_file(const std::string& path) {
  static const std::set<std::string> visual = {"jpg", "jpeg", "png", "tif",  "tiff",
                                               "psd", "mp4",  "mov", "webp", "gif"};
  // Case-insensitive through lower_extension, so "IMG.JPG" counts.
  return visual.count(lower_extension(path)) > 0;
}

// A stable id for a file no record names, from its path (FNV-1a).
std::string loose_id(const std::string& path) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
  // The same path always gives the same id, so a loose file keeps its id from scan to scan.
  return "loose-" + to_hex(h);
}

std::int64_t mtime_of(const fs::path& file) {
  struct stat st {};
  // A failed stat reports 0 rather than an error.
  if (::stat(file.c_str(), &st) != 0) return 0;
  // Nanoseconds since the epoch. An edit within the same second still changes the value the
  // checksum reuse compares.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

json preview_urls(const std::string& file_id) {
  return {{"preview", std::string(Store::kPreviewPath) + file_id + "/preview"},
          {"thumbnail", std::string(Store::kPreviewPath) + file_id + "/thumbnail"}};
}

}  // namespace

Duplicates::Duplicates(Store& store, RenditionCache& cache, PreviewService& previews,
                       bool make_sources, bool scan_now)
    : store_(store),
      cache_(cache),
      previews_(previews),
      make_sources_(make_sources),
      share_root_(store.paths().share_root),
      data_dir_(store.paths().data_dir) {
  // The database lives in the data dir. If it cannot be opened, construction throws before any
  // thread starts.
  auto db = Database::open(data_dir_ / "duplicates.db");
  if (!db) throw std::runtime_error(db.error());
  db_ = std::move(*db);
  db_->exec(R"SQL(
    CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS operations(id TEXT PRIMARY KEY, doc TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS purges(id TEXT PRIMARY KEY, doc TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS decisions(id TEXT PRIMARY KEY, doc TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS made_copies(path TEXT PRIMARY KEY);
  )SQL");
  // The journal's intents must outlive a power cut, not only a killed process.
  db_->exec("PRAGMA synchronous=FULL");
  journal_ = std::make_unique<files::MoveJournal>(*db_);
  // load runs before either thread starts, so neither sees state that has not been restored.
  load();
  scanner_ = std::thread([this] { scan_loop(); });
  worker_ = std::thread([this] { work_loop(); });
  // scan_now forces the first scan now. Otherwise the first request from a page starts it.
  if (scan_now) request_scan(true);
}

Duplicates::~Duplicates() {
  stop();
}

void Duplicates::stop() {
  {
    std::lock_guard lock(mutex_);
    // Only the first call goes on, so a destructor after an explicit stop does not join twice.
    if (stopping_) return;
    stopping_ = true;
  }
  scan_cv_.notify_all();
  {
    // Each wait has its own mutex and flag. Each flag is set under its own lock before its
    // condition variable is notified, so a waiter cannot miss the wakeup.
    std::lock_guard lock(hold_mutex_);
    hold_released_ = true;
  }
  hold_cv_.notify_all();
  {
    std::lock_guard lock(work_mutex_);
    work_stopping_ = true;
  }
  work_cv_.notify_all();
  // Joining only after all three flags are set lets a thread blocked in any of the waits leave.
  if (scanner_.joinable()) scanner_.join();
  if (worker_.joinable()) worker_.join();
}

fs::path Duplicates::disk_of(const std::string& share_path) const {
  return disk_path(share_root_, share_path);
}

// Names on disk are shown as the folder browser shows them, so both name a file alike.
std::string Duplicates::share_path_of(const fs::path& disk) const {
  // lexically_relative gives a path beginning with ".." for a disk path outside share_root_, not
  // an error.
  return std::string(kShareRoot) + "/" + files::api_path(disk.lexically_relative(share_root_));
}

// --- Scanning ----------------------------------------------------------------------------------

void Duplicates::request_scan(bool force) {
  {
    std::lock_guard lock(mutex_);
    // A non-forced request is dropped while a scan runs, and for kRescanAfter after one ends; a
    // page refreshed 1 s after a scan does nothing. A forced one always queues a pass, even
    // mid-scan, and that pass starts when the current scan ends.
    if (scanning_ && !force) return;
    if (!force && scanned_once_ && std::chrono::steady_clock::now() - scan_finished_ < kRescanAfter)
      return;
    scan_wanted_ = true;
  }
  scan_cv_.notify_all();
}

void Duplicates::scan_loop() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      scan_cv_.wait(lock, [&] { return stopping_ || scan_wanted_; });
      if (stopping_) return;
      // scan_wanted_ is cleared before scanning, so any requests arriving mid-scan queue exactly
      // one more pass.
      scan_wanted_ = false;
      scanning_ = true;
      // From here until scan_once publishes, forget and remember log their changes for replay.
      moved_during_scan_.clear();
    }
    // scan_once publishes only at its end, so an exception leaves the previous inventory and
    // results in place.
    try {
      scan_once();
    } catch (const std::exception&) {
      // A file that vanished mid-scan: the next scan sees the new state.
    }
    std::lock_guard lock(mutex_);
    scanning_ = false;
    // Set even after a failed or stopped pass, so progress stops reporting that a scan is running.
    scanned_once_ = true;
    scan_finished_ = std::chrono::steady_clock::now();
  }
}

void Duplicates::make_sample_copies(const std::vector<CatalogFile>& files) {
  // Parsed without exceptions. Bad JSON gives a discarded value, which is not an array, so no
  // copies are made.
  json planned = json::parse(store_.read_meta("sample_copies"), nullptr, false);
  if (!planned.is_array()) return;
  std::unordered_map<std::string, const CatalogFile*> by_id;
  for (auto& f : files) by_id[f.file_id] = &f;
  for (auto& copy : planned) {
    const std::string path = copy.value("path", "");
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // Database access is done under mutex_.
      auto made = db_->prepare("SELECT 1 FROM made_copies WHERE path = ?");
      made.bind(1, path);
      if (made.step()) continue;  // made once; what happened to it since is the user's doing
    }
    auto source = by_id.find(copy.value("of", ""));
    if (source == by_id.end() || source->second->missing) continue;
    std::error_code ec;
    if (!fs::exists(source->second->disk_path, ec)) continue;
    fs::path target = disk_of(path);
    fs::create_directories(target.parent_path(), ec);
    // The file is copied to a .tmp-copy sibling and then renamed, so the target appears only when
    // complete. The scanner skips names containing ".tmp".
    fs::path tmp = target.string() + ".tmp-copy";
    fs::copy_file(source->second->disk_path, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, target, ec);
    // Any failure leaves the path unrecorded, so the next scan tries it again.
    if (ec) continue;
    std::lock_guard lock(mutex_);
    // Recorded only after the rename succeeds. The record alone stops later scans from remaking a
    // copy that was moved or deleted.
    db_->prepare("INSERT OR IGNORE INTO made_copies(path) VALUES(?)").bind(1, path).run();
  }
}

void Duplicates::scan_once() {
  std::vector<CatalogFile> files = store_.catalog_files();
  std::error_code ec;
  if (make_sources_) {
    for (auto& f : files) {
      // Only records the catalogue still holds, but whose file is absent on disk, are rebuilt from
      // their recipe. A successful build reports its size to the store.
      if (f.missing || fs::exists(f.disk_path, ec)) continue;
      if (auto info = store_.file(f.file_id); info && !info->missing)
        if (make_picture(info->recipe))
          if (auto size = fs::file_size(f.disk_path, ec); !ec)
            store_.file_materialized(f.file_id, static_cast<std::int64_t>(size));
      std::lock_guard lock(mutex_);
      // Checked once per file, so stop() does not wait for the whole library to be rebuilt.
      if (stopping_) return;
    }
    make_sample_copies(files);
  }

  std::unordered_map<std::string, const CatalogFile*> by_path;
  for (auto& f : files) by_path[f.path] = &f;

  std::unordered_map<std::string, Check> known;
  {
    std::lock_guard lock(mutex_);
    known = checks_;
    // hashed_ counts the files checked in this pass and is shown as progress.
    hashed_ = 0;
  }
  std::vector<Entry> inventory;
  std::unordered_map<std::string, Check> checks;
  std::vector<Signature> signatures;
  for (auto it = fs::recursive_directory_iterator(share_root_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Hidden directories, whose names start with a dot, are skipped together with their whole
    // subtree.
    if (it->is_directory() && it->path().filename().string().rfind('.', 0) == 0) {
      it.disable_recursion_pending();  // the recovery folder and other hidden places
      continue;
    }
    // Names containing ".tmp", such as half-made sample copies, are not inventoried.
    if (!it->is_regular_file() || it->path().filename().string().find(".tmp") != std::string::npos)
      continue;
    Entry e;
    e.disk = it->path();
    e.path = share_path_of(e.disk);
    e.size = static_cast<std::int64_t>(it->file_size(ec));
    e.mtime = mtime_of(e.disk);
    auto record = by_path.find(e.path);
    const CatalogFile* catalogued = record == by_path.end() ? nullptr : record->second;
    if (catalogued && catalogued->missing) catalogued = nullptr;  // a stray file at its old place
    e.file_id = catalogued ? catalogued->file_id : loose_id(e.path);
    e.asset_id = catalogued ? catalogued->asset_id : "";
    Check check;
    // An earlier check is reused only if both size and mtime match. Otherwise the file is hashed
    // again and its dHash recomputed.
    if (auto k = known.find(e.path);
        k != known.end() && k->second.size == e.size && k->second.mtime == e.mtime)
      check = k->second;
    if (check.sha256.empty()) {
      auto sum = original_sha256(e.disk);
      // A file that cannot be read beneath the library's folders is left out of this pass's
      // inventory.
      if (!sum) continue;
      check = {e.size, e.mtime, *sum, std::nullopt};
    }
    // A dHash is computed only for catalogued pictures in a picture format, and only once per
    // unchanged file. If it fails, it stays unset, the file gets no signature, and it is tried
    // again on the next scan.
    if (catalogued && catalogued->picture && !check.dhash && is_picture_format(catalogued->format))
      if (auto d = difference_hash(e.disk)) check.dhash = *d;
    if (catalogued && catalogued->picture && check.dhash)
      signatures.push_back({catalogued->asset_id, catalogued->file_id, *check.dhash});
    e.sha256 = check.sha256;
    checks[e.path] = check;
    inventory.push_back(std::move(e));
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    ++hashed_;
    // During a pass compared_ only grows, so progress never shows fewer than the last finished
    // scan until publication sets the final count.
    compared_ = std::max(compared_, signatures.size());
  }

  // A missing record's last known checksum: what its file held before it went missing. The
  // development library knows it from the recipe that made the file.
  std::unordered_map<std::string, std::string> last_known;
  {
    std::lock_guard lock(mutex_);
    last_known = last_known_;
  }
  for (auto& f : files) {
    // Records that already have a last known checksum keep it. Other records missing with
    // source_state "missing" get one by rebuilding their file in scratch from the recipe, hashing
    // it and deleting it.
    if (!f.missing || f.source_state != "missing" || last_known.count(f.file_id)) continue;
    auto info = store_.file(f.file_id);
    // Without make_sources_ nothing is rebuilt, so such records stay without a last known checksum
    // and cannot be relinked.
    if (!info || !make_sources_) continue;
    PictureRecipe recipe = info->recipe;
    recipe.disk_path = data_dir_ / "scratch" / (f.file_id + "." + lower_extension(f.path));
    if (make_picture(recipe))
      if (auto sum = zavo::sha256_file(recipe.disk_path)) last_known[f.file_id] = *sum;
    fs::remove(recipe.disk_path, ec);
  }

  // Sorted by path because place binary-searches the inventory with lower_bound.
  std::sort(inventory.begin(), inventory.end(),
            [](const Entry& x, const Entry& y) { return x.path < y.path; });
  // The indices returned by near_pairs point into this sorted vector, so it must not be reordered
  // after hashes is built from it.
  std::sort(signatures.begin(), signatures.end(),
            [](const Signature& x, const Signature& y) { return x.asset_id < y.asset_id; });
  std::vector<std::uint64_t> hashes;
  for (auto& s : signatures) hashes.push_back(s.dhash);
  std::vector<CachedPair> pairs;
  std::unordered_map<std::string, std::string> sha_of_file;
  for (auto& e : inventory) sha_of_file[e.file_id] = e.sha256;
  for (auto& p : near_pairs(hashes, kNearDistance)) {
    // Identical bytes are exact copies, reviewed on their own tab.
    if (sha_of_file[signatures[p.a].file_id] == sha_of_file[signatures[p.b].file_id]) continue;
    pairs.push_back({p.a, p.b, p.distance});
  }
  // Closest pairs come first. Ties break on the asset-id pair, so the order, and with it the
  // paging offsets, stays the same for unchanged data.
  std::sort(pairs.begin(), pairs.end(), [&](const CachedPair& x, const CachedPair& y) {
    if (x.distance != y.distance) return x.distance < y.distance;
    return std::pair(signatures[x.left].asset_id, signatures[x.right].asset_id) <
           std::pair(signatures[y.left].asset_id, signatures[y.right].asset_id);
  });

  std::lock_guard lock(mutex_);
  checks_ = std::move(checks);
  last_known_ = std::move(last_known);
  // Moves and removals made while this pass ran are replayed in order onto the new inventory,
  // which may predate them.
  for (auto& [path, entry] : moved_during_scan_) place(inventory, path, std::move(entry));
  moved_during_scan_.clear();
  inventory_ = std::move(inventory);
  // The final count replaces the running maximum.
  compared_ = signatures.size();
  signatures_ = std::move(signatures);
  pairs_ = std::move(pairs);
}

void Duplicates::place(std::vector<Entry>& inventory, const std::string& path,
                       std::optional<Entry> entry) {
  // Keeps the inventory sorted by path. Any entry with this path is removed, and the given entry,
  // if any, is inserted at the same position.
  auto at = std::lower_bound(inventory.begin(), inventory.end(), path,
                             [](const Entry& e, const std::string& p) { return e.path < p; });
  if (at != inventory.end() && at->path == path) at = inventory.erase(at);
  if (entry) inventory.insert(at, std::move(*entry));
}

void Duplicates::forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  place(inventory_, path, std::nullopt);
  // Logged only while a scan runs, so scan_once replays the removal on its result.
  if (scanning_) moved_during_scan_.emplace_back(path, std::nullopt);
}

void Duplicates::remember(Entry entry) {
  // The mtime is read from disk before the lock is taken.
  entry.mtime = mtime_of(entry.disk);
  std::lock_guard lock(mutex_);
  // Logged before placing, because place moves the entry out.
  if (scanning_) moved_during_scan_.emplace_back(entry.path, entry);
  place(inventory_, entry.path, std::move(entry));
}

// --- Exact copies ------------------------------------------------------------------------------

std::vector<std::vector<const Duplicates::Entry*>> exact_groups(
    const std::vector<Duplicates::Entry>& inventory, int minimum, bool visual_only) {
  // The keys view sha256 strings inside inventory, so the map is valid only while inventory is
  // unchanged.
  std::unordered_map<std::string_view, std::vector<const Duplicates::Entry*>> by_hash;
  by_hash.reserve(inventory.size());
  for (auto& e : inventory)
    if (!visual_only || visual_file(e.path)) by_hash[e.sha256].push_back(&e);
  std::vector<std::vector<const Duplicates::Entry*>> groups;
  for (auto& [hash, list] : by_hash) {
    // Groups smaller than minimum are dropped; the default of 3 hides plain pairs.
    if (static_cast<int>(list.size()) < minimum) continue;
    std::sort(list.begin(), list.end(),
              [](auto* x, auto* y) { return natural_less(x->path, y->path); });
    groups.push_back(std::move(list));
  }
  // Largest groups come first, then larger files, then hash, for a fixed page order. x[0]->size
  // stands for the whole group, since identical bytes have identical sizes.
  std::sort(groups.begin(), groups.end(), [](auto& x, auto& y) {
    if (x.size() != y.size()) return x.size() > y.size();
    if (x[0]->size != y[0]->size) return x[0]->size > y[0]->size;
    return x[0]->sha256 < y[0]->sha256;
  });
  return groups;
}

std::optional<json> Duplicates::preview_of(const std::vector<const Entry*>& group, bool& pending) {
  std::vector<CatalogFile> files;  // only read when a group has records
  std::vector<FileInfo> to_prepare;
  for (auto* e : group) {
    if (e->asset_id.empty()) continue;
    auto info = store_.file(e->file_id);
    if (!info || !is_picture_format(info->recipe.format)) continue;
    // The first record with a ready thumbnail wins and ends the search. Records before it that had
    // none are not prepared.
    if (cache_.has(e->file_id, "thumbnail")) return preview_urls(e->file_id);
    to_prepare.push_back(*info);
  }
  if (!to_prepare.empty()) {
    pending = true;
    // Only the first file without a thumbnail is prepared. pending tells the client to ask again
    // later.
    to_prepare.resize(1);
    previews_.prepare(to_prepare);
  }
  return std::nullopt;
}

json Duplicates::exact(const std::string& minimum_text, const std::string& offset_text,
                       std::string scope) {
  // Not forced: this page may start a scan, but it answers from the inventory as it stands now.
  request_scan(false);
  const int minimum = whole_text(minimum_text, "minimum", 3, 2, 1000);
  const int offset = whole_text(offset_text, "offset", 0, 0, 1000000);
  if (scope.empty()) scope = "visual";
  if (scope != "visual" && scope != "all")
    refuse(Refusal::invalid, "“scope” is “visual” or “all”.");

  std::vector<Entry> inventory;
  json progress;
  {
    std::lock_guard lock(mutex_);
    // A copy is taken under the lock, so grouping runs without holding it while the scanner may
    // publish.
    inventory = inventory_;
    // "scanning" is also true before any scan has finished, so an empty list is not read as having
    // no duplicates.
    progress = {{"scanning", scanning_ || !scanned_once_}, {"hashed", hashed_}};
  }
  auto groups = exact_groups(inventory, minimum, scope == "visual");

  std::unordered_map<std::string, const CatalogFile*> records;
  std::vector<CatalogFile> files = store_.catalog_files();
  for (auto& f : files) records[f.file_id] = &f;
  json out = json::array();
  // Pages hold 10 groups: offset 20 shows groups 20–29, and an offset past the end gives an empty
  // page.
  for (std::size_t g = offset; g < groups.size() && g < static_cast<std::size_t>(offset) + 10;
       ++g) {
    const std::vector<const Entry*>* list = &groups[g];
    const std::string* hash = &(*list)[0]->sha256;
    json listed = json::array();
    for (auto* e : *list) {
      // At most kListedCopies files are listed per group, while "copies" still reports the full
      // count.
      if (static_cast<int>(listed.size()) >= kListedCopies) break;
      auto r = records.find(e->file_id);
      // A loose file (empty asset id) or a record no longer in the catalogue gets null fields.
      const bool has_record = !e->asset_id.empty() && r != records.end();
      listed.push_back({{"fileId", e->file_id},
                        {"path", e->path},
                        {"assetId", has_record ? json(e->asset_id) : json()},
                        {"title", has_record ? json(r->second->title) : json()},
                        {"artists", has_record ? r->second->artists : json::array()},
                        {"favoritedBy", has_record ? r->second->favorited_by : json::array()}});
    }
    bool pending = false;
    auto preview = preview_of(*list, pending);
    out.push_back({{"hash", *hash},
                   {"copies", list->size()},
                   {"bytes", (*list)[0]->size},
                   {"files", listed},
                   {"preview", preview ? *preview : json()},
                   {"viewingPreview", nullptr},
                   {"text", nullptr},
                   {"previewPending", pending}});
  }
  json answer = {{"groups", out},
                 {"offset", offset},
                 {"total", groups.size()},
                 {"hasMore", static_cast<std::size_t>(offset) + 10 < groups.size()},
                 {"minimum", minimum},
                 {"scope", scope},
                 {"inventoried", inventory.size()}};
  // Merges "scanning" and "hashed" into the top level of the answer.
  answer.update(progress);
  return answer;
}

// --- Near duplicates ---------------------------------------------------------------------------

json Duplicates::asset_side(const std::string& asset_id,
                            const std::vector<CatalogFile>& files) const {
  const CatalogFile* main = nullptr;
  const CatalogFile* picture = nullptr;
  // Among the asset's current files, the first Main supplies the facts and the last picture
  // supplies the media. Without a Main the picture stands in, and with neither only the id is
  // returned.
  for (auto& f : files) {
    if (f.asset_id != asset_id || !f.current) continue;
    if (f.role == "Main" && !main) main = &f;
    if (f.picture) picture = &f;
  }
  if (!main) main = picture;
  if (!main) return {{"id", asset_id}};
  return {{"id", asset_id},
          {"title", main->title},
          {"artists", main->artists},
          {"media", picture ? preview_urls(picture->file_id) : json()},
          {"facts",
           {{"format", main->format},
            {"bytes", main->bytes},
            {"revision", main->revision},
            {"layered", main->layered}}}};
}

json Duplicates::pair_json(const CachedPair& pair, const std::vector<CatalogFile>& files) const {
  const Signature& l = signatures_[pair.left];
  const Signature& r = signatures_[pair.right];
  json decision;
  // A stored decision counts only while both saved signatures equal the current hashes. If either
  // picture changes, the pair shows as undecided again.
  if (auto d = decisions_.find(l.asset_id + "|" + r.asset_id); d != decisions_.end())
    if (d->second["signatureA"] == to_hex(l.dhash) && d->second["signatureB"] == to_hex(r.dhash))
      decision = d->second["decision"];
  return {{"a", l.asset_id},
          {"b", r.asset_id},
          {"signature_a", to_hex(l.dhash)},
          {"signature_b", to_hex(r.dhash)},
          {"left", asset_side(l.asset_id, files)},
          {"right", asset_side(r.asset_id, files)},
          {"distance", pair.distance},
          {"decision", decision}};
}

json Duplicates::near(const std::string& offset_text, const std::string& reviewed) {
  request_scan(false);
  const int offset = whole_text(offset_text, "offset", 0, 0, 1000000);
  if (!reviewed.empty() && reviewed != "true" && reviewed != "false")
    refuse(Refusal::invalid, "“reviewed” is true or false.");
  const bool include_reviewed = reviewed == "true";
  std::vector<CatalogFile> files = store_.catalog_files();
  // Held across the loop because pairs_ indexes into signatures_, and the scanner replaces both
  // together.
  std::lock_guard lock(mutex_);
  std::vector<json> listed;
  std::size_t total = 0;
  for (auto& pair : pairs_) {
    const Signature& l = signatures_[pair.left];
    const Signature& r = signatures_[pair.right];
    bool decided = false;
    if (auto d = decisions_.find(l.asset_id + "|" + r.asset_id); d != decisions_.end())
      decided =
          d->second["signatureA"] == to_hex(l.dhash) && d->second["signatureB"] == to_hex(r.dhash);
    // By default, decided pairs are skipped before counting, so they count toward neither total
    // nor offset.
    if (decided && !include_reviewed) continue;
    // Every remaining pair adds to total, but only 12 from offset are rendered: offset 12 shows
    // the 13th to 24th.
    if (total >= static_cast<std::size_t>(offset) && listed.size() < 12)
      listed.push_back(pair_json(pair, files));
    ++total;
  }
  return {{"pairs", listed},       {"offset", offset},
          {"total", total},        {"hasMore", static_cast<std::size_t>(offset) + 12 < total},
          {"compared", compared_}, {"scanning", scanning_ || !scanned_once_}};
}

json Duplicates::decide(json body, const User& user) {
  static const std::set<std::string> decisions = {"a", "b", "both", "different"};
  std::string a = body.value("a", ""), b = body.value("b", "");
  std::string sig_a = body.value("signatureA", ""), sig_b = body.value("signatureB", "");
  std::string decision = body.value("decision", "");
  // a and b must be two different assets, and the decision must be one of the four names.
  if (a.empty() || b.empty() || a == b || !decisions.count(decision))
    refuse(Refusal::invalid,
           "Send {a, b, signatureA, signatureB, decision: \"a\", \"b\", \"both\" or "
           "\"different\"}.");
  // Saved with the lexically smaller id first. Swapping the sides also swaps the signatures and
  // flips "a"/"b": {a:"y", b:"x", decision:"a"} is saved as a "x", b "y", decision "b".
  if (a > b) {
    std::swap(a, b);
    std::swap(sig_a, sig_b);
    if (decision == "a" || decision == "b") decision = decision == "a" ? "b" : "a";
  }
  std::lock_guard lock(mutex_);
  std::string current_a, current_b;
  // When an asset has several signatures, the last one in asset order is the one compared.
  for (auto& s : signatures_) {
    if (s.asset_id == a) current_a = to_hex(s.dhash);
    if (s.asset_id == b) current_b = to_hex(s.dhash);
  }
  if (current_a.empty() || current_b.empty())
    refuse(Refusal::not_found, "These records have no compared pictures.");
  // A decision is tied to the hashes the client saw. A mismatch means a rescan has changed a
  // picture since.
  if (current_a != sig_a || current_b != sig_b)
    refuse(Refusal::conflict,
           "These pictures changed since the comparison was shown. Refresh and look again.");
  json doc = {{"a", a},
              {"b", b},
              {"signatureA", sig_a},
              {"signatureB", sig_b},
              {"decision", decision},
              {"actor", user.name},
              {"at", now_iso()}};
  // Replaces any earlier decision for the same pair.
  decisions_[a + "|" + b] = doc;
  save("decisions", a + "|" + b, doc);
  return {{"ok", true}, {"decision", doc}};
}

// --- Reconnecting missing records --------------------------------------------------------------

json Duplicates::relink_list() {
  request_scan(false);
  std::vector<CatalogFile> files = store_.catalog_files();
  std::unordered_map<std::string, const CatalogFile*> by_id;
  for (auto& f : files) by_id[f.file_id] = &f;
  std::lock_guard lock(mutex_);
  std::map<std::string, json> items;
  // Missing records are grouped by last known checksum; keying by hash gives the list a fixed
  // order.
  for (auto& [file_id, sum] : last_known_) {
    auto gone = by_id.find(file_id);
    // Only records still missing with source_state "missing" are offered, even though last_known_
    // may hold others.
    if (gone == by_id.end() || !gone->second->missing || gone->second->source_state != "missing")
      continue;
    json& item = items[sum];
    if (item.is_null())
      item = {{"hash", sum}, {"copies", json::array()}, {"candidates", json::array()}};
    item["candidates"].push_back({{"assetId", gone->second->asset_id},
                                  {"fileId", file_id},
                                  {"path", gone->second->path},
                                  {"version", gone->second->version},
                                  {"title", gone->second->title},
                                  {"state", "missing"}});
  }
  for (auto& e : inventory_) {
    auto item = items.find(e.sha256);
    if (item == items.end()) continue;
    auto record = by_id.find(e.file_id);
    const bool has_record = !e.asset_id.empty() && record != by_id.end();
    // Overwritten by each copy, which is harmless because all copies share the hash and therefore
    // the size.
    item->second["bytes"] = e.size;
    item->second["copies"].push_back(
        {{"fileId", e.file_id},
         {"assetId", has_record ? json(e.asset_id) : json()},
         {"path", e.path},
         {"version", has_record ? json(record->second->version) : json()},
         {"title", has_record ? json(record->second->title) : json()},
         {"state", "present"}});
  }
  json list = json::array();
  for (auto& [hash, item] : items)
    if (!item["copies"].empty()) list.push_back(item);
  return {{"items", list}, {"scanning", scanning_ || !scanned_once_}};
}

json Duplicates::relink(json body, const User& user) {
  if (!body.is_object() || !body["from"].is_string() || !body["to"].is_string() ||
      !body["fromVersion"].is_number_integer() || !body["toVersion"].is_number_integer())
    refuse(Refusal::invalid, "Send {from, to, fromVersion, toVersion}.");
  const std::string from = body["from"], to = body["to"];
  std::vector<CatalogFile> files = store_.catalog_files();
  const CatalogFile *copy = nullptr, *gone = nullptr;
  for (auto& f : files) {
    // Only current Main files count. If there are several, the last one found for each asset is
    // used.
    if (!f.current || f.role != "Main") continue;
    if (f.asset_id == from) copy = &f;
    if (f.asset_id == to) gone = &f;
  }
  if (!copy || !gone) refuse(Refusal::not_found, "One of these records no longer exists.");
  std::string expected;
  {
    std::lock_guard lock(mutex_);
    // Read under the lock, since the scanner replaces last_known_ when it publishes.
    if (auto k = last_known_.find(gone->file_id); k != last_known_.end()) expected = k->second;
  }
  if (expected.empty())
    refuse(Refusal::conflict, "The missing record's checksum is not known yet.");
  // The copy is read again now: only the same bytes may stand in for the missing file.
  auto now = original_sha256(copy->disk_path);
  if (!now || *now != expected)
    refuse(Refusal::conflict,
           "The copy no longer holds the missing record's bytes; nothing was changed.");
  // The versions the client sent are handed on to the store together with the user.
  json answer = store_.relink(from, to, body["fromVersion"], body["toVersion"], user);
  // Forced, so the lists reflect the relink without waiting out kRescanAfter.
  request_scan(true);
  return answer;
}

// --- Routes ------------------------------------------------------------------------------------

// Who may ask is the route table's to decide; here each request only finds its work.
}  // namespace zavo::vaultsim
