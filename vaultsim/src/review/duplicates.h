// review/ owns duplicate review: the inventory of files with their checksums, the near-duplicate
// index, and recovery (recoverable removal, restore, purge).
//
// Duplicate review: the inventory of physical files under the share with their SHA-256 (exact
// copies) and the perceptual hashes of the records' pictures (near duplicates, with reviewers'
// decisions), recoverable removal into the share's recovery folder, restore, variant
// retirement, reconnecting missing records, and the permanent purge of recovery copies.
//
// Safety: nothing moves or disappears unless the server has just re-read the file and found the
// checksum it showed; a restore never replaces an existing file; a purge needs the typed
// confirmation and the backup acknowledgement; every destructive request names the group,
// plan, operation or versions it was prepared from and is refused when that is stale.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/db.h"
#include "catalog/previews.h"
#include "catalog/store.h"
#include "files/move_journal.h"
#include "review/near_index.h"

namespace zavo::vaultsim {

class Duplicates {
 public:
  // `make_sources`: small libraries make the sources they have not made yet while scanning.
  // `scan_now`: start the first scan at once rather than on the first request.
  Duplicates(Store& store, RenditionCache& cache, PreviewService& previews, bool make_sources,
             bool scan_now);
  ~Duplicates();
  Duplicates(const Duplicates&) = delete;
  Duplicates& operator=(const Duplicates&) = delete;

  // The requests of duplicate review, recovery and purge. Whether the caller may make them is
  // decided before (http/); failures throw DomainError.

  // Reads. Numbers come as the query's texts: empty for the default, else a whole number.
  json exact(const std::string& minimum, const std::string& offset, std::string scope);
  json near(const std::string& offset, const std::string& reviewed);
  json relink_list();
  json operations() const;
  json recovery_copies(const std::string& id) const;
  json purge_overview() const;
  json purge_job(const std::string& id) const;

  // Changes. Each takes its body by value: a member the body lacks then reads as null and is
  // refused as invalid, where reading it from a const body would be undefined behaviour.
  json decide(json body, const User& user);
  json relink(json body, const User& user);
  json remove(json body, const User& user);
  json retire_preview(json body, const User& user);
  json retire(json body, const User& user);
  json restore(json body, const User& user);
  json purge_preview(json body, const User& user);
  json purge_apply(json body, const User& user);

  // Test control. {days} ages every recovery copy; {holdAt: "intent", "linked" or "moved",
  // move: n} holds the worker at that step of the n-th move from now, {release: true} lets it
  // go on, answering {held, moves}.
  json age_recovery(const json& body);
  json hold_moves(const json& body);

  void stop();

  static constexpr int kNearDistance = 10;
  static constexpr int kListedCopies = 120;
  static constexpr int kMaxRemoval = 100;
  static constexpr int kDefaultRetentionDays = 30;

  // One physical file under the share.
  struct Entry {
    std::string path;  // as reported: /share/Art/...
    std::filesystem::path disk;
    std::string file_id;   // the catalog's, or "loose-…" for a file no record names
    std::string asset_id;  // empty for a loose file
    std::int64_t size = 0, mtime = 0;
    std::string sha256;
  };

 private:
  struct Check {
    std::int64_t size = -1, mtime = 0;
    std::string sha256;
    std::optional<std::uint64_t> dhash;
  };
  struct Signature {
    std::string asset_id, file_id;
    std::uint64_t dhash;
  };
  struct CachedPair {
    std::size_t left, right;  // indices into signatures_
    int distance;
  };

  // Scanning.
  void request_scan(bool force);
  void scan_loop();
  void scan_once();
  void make_sample_copies(const std::vector<CatalogFile>& files);

  json pair_json(const CachedPair& pair, const std::vector<CatalogFile>& files) const;
  json asset_side(const std::string& asset_id, const std::vector<CatalogFile>& files) const;
  std::optional<json> preview_of(const std::vector<const Entry*>& group, bool& pending);

  // Work of queued operations, one at a time on the worker.
  void run_remove(const std::string& id);
  void run_retire(const std::string& id);
  void run_restore(const std::string& id);
  void run_purge(const std::string& id);
  void enqueue(std::function<void()> job);
  void work_loop();

  // Moves of originals, each through the journal: the intent is durable before the file moves.
  // `move.seq` names the intent afterwards, moved or not; record_copy marks it done.
  Result<void> move_copy(files::Move& move);
  // Changes one copy of an operation and saves it, marking move `seq` done (0: none) and running
  // `also` in the same transaction.
  void record_copy(const std::string& op_id, std::size_t index, std::int64_t seq,
                   const std::function<void(json&)>& change,
                   const std::function<void()>& also = {});
  // At start: settles every unfinished move from what the disk shows, then releases what
  // operations that no longer run had claimed.
  void settle_moves();
  // Test control: where the worker stops between two moves.
  void hold_point(const char* step);

  // Persistence of operations, purge jobs and decisions (caller holds mutex_).
  void save(const char* table, const std::string& id, const json& doc);
  // Drops a file that was just moved away from the inventory, ahead of the next scan.
  void forget(const std::string& path);
  // Puts a file that was just moved back into the inventory, ahead of the next scan.
  void remember(Entry entry);
  // Applies one move to an inventory kept sorted by path; nullopt drops the path.
  static void place(std::vector<Entry>& inventory, const std::string& path,
                    std::optional<Entry> entry);
  // A new operation of `kind` ("remove", "restore", "retire"), stored; caller holds mutex_.
  json add_operation(const char* kind, json details, const User& user, json copies);
  // Marks a queued operation ("operations") or purge ("purges") as applying; answers a copy.
  json begin(const char* table, const std::string& id);
  void load();
  std::string next_id(const char* prefix);
  std::filesystem::path disk_of(const std::string& share_path) const;
  std::string share_path_of(const std::filesystem::path& disk) const;

  Store& store_;
  RenditionCache& cache_;
  PreviewService& previews_;
  bool make_sources_;
  std::filesystem::path share_root_, data_dir_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<files::MoveJournal> journal_;

  mutable std::mutex mutex_;
  std::condition_variable scan_cv_;
  bool scan_wanted_ = false, scanning_ = false, scanned_once_ = false, stopping_ = false;
  std::chrono::steady_clock::time_point scan_finished_;
  std::size_t compared_ = 0, hashed_ = 0;
  std::unordered_map<std::string, Check> checks_;            // by share path
  std::unordered_map<std::string, std::string> last_known_;  // missing file id → checksum
  std::vector<Entry> inventory_;
  // Moves made while a scan walks the share, replayed onto its inventory when it is installed:
  // the walk may have passed a file before it moved.
  std::vector<std::pair<std::string, std::optional<Entry>>> moved_during_scan_;
  std::vector<Signature> signatures_;
  std::vector<CachedPair> pairs_;
  std::map<std::string, json> decisions_;   // "a|b" → decision
  std::map<std::string, json> operations_;  // by id
  std::map<std::string, json> purges_;      // by id
  std::thread scanner_;

  std::mutex work_mutex_;
  std::condition_variable work_cv_;
  std::deque<std::function<void()>> work_;
  bool work_stopping_ = false;
  std::thread worker_;

  std::mutex hold_mutex_;
  std::condition_variable hold_cv_;
  std::string hold_at_, held_;
  std::int64_t hold_move_ = 0, moves_started_ = 0;
  bool hold_released_ = false;
};

// Groups of at least `minimum` files with the same checksum (only pictures and videos when
// `visual_only`), most copies first, then the largest files; each group in path order, numbers in
// names by their value ("copy (2)" before "copy (10)").
std::vector<std::vector<const Duplicates::Entry*>> exact_groups(
    const std::vector<Duplicates::Entry>& inventory, int minimum, bool visual_only);

}  // namespace zavo::vaultsim
