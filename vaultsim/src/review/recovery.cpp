// Recoverable removal, restore, variant retirement and the permanent purge: the destructive half
// of duplicate review. Operations run one at a time on the worker; each re-reads the files it
// touches just before touching them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "review/checksums.h"
#include "review/duplicates.h"
#include "zavo/hex.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;

namespace {

// Whole seconds since the Unix epoch. Copies store this beside their readable movedAt, so
// purge_overview can find the age with integer arithmetic and age_recovery can shift it back.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The confirmation a purge must be typed with, built from its file count: 1 gives "DELETE 1 FILE"
// and 3 gives "DELETE 3 FILES". purge_preview stores it in the job, and purge_apply builds it
// again from the job's file count to compare.
std::string purge_phrase(std::size_t count) {
  return "DELETE " + std::to_string(count) + (count == 1 ? " FILE" : " FILES");
}

// The media label shown for a recovery copy: the text after the last dot in the path, upper-cased.
// "Art/a.tif" gives "TIFF", "b.jpg" gives "JPEG", and a path with no dot gives an empty label.
std::string format_of(const std::string& path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext == "JPG") return "JPEG";
  if (ext == "TIF") return "TIFF";
  return ext;
}

// The two end states shared by operations and purge jobs; "draft", "queued" and "applying" are not
// final. restore uses this to pick its sources, and settle_moves uses it to tell whether a
// claimant still runs.
bool is_final(const std::string& state) {
  return state == "completed" || state == "failed";
}

// The recovery copy's place for a copy of operation `id`: the same path under the recovery folder.
std::string recovery_path_of(const std::string& id, const std::string& path) {
  // Drops the first ten characters, the length of "/share/Art", so "/share/Art/x/a.png" of
  // op-000004 becomes "/share/Art/.recovery/op-000004/x/a.png". The path is expected to start with
  // that prefix.
  return "/share/Art/.recovery/" + id + path.substr(10);
}

// How a copy's state reads in a refusal.
std::string state_text(const json& copy) {
  // The claim states read as phrases ("restoring" becomes "being restored"); every other state is
  // shown as stored.
  const std::string state = copy.value("state", "");
  if (state == "restoring") return "being restored";
  if (state == "purging") return "being purged";
  return state;
}

// Distinct files (device and inode) among `paths`: links to one file count once.
std::size_t distinct_files(const std::vector<fs::path>& paths) {
  // Counts (device, inode) pairs. Two hard links to one file count once, and a path that cannot be
  // stat'ed is not counted at all, so a vanished file lowers the count. Three paths, two of them
  // links to one inode, give 2.
  std::set<std::pair<dev_t, ino_t>> seen;
  for (auto& p : paths) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) seen.insert({st.st_dev, st.st_ino});
  }
  return seen.size();
}

}  // namespace

// --- Persistence and the worker ----------------------------------------------------------------

void Duplicates::save(const char* table, const std::string& id, const json& doc) {
  // INSERT OR REPLACE keyed by id, so each save overwrites the whole stored document. The table
  // name is pasted into the SQL, so callers pass only the fixed names "operations", "purges" and
  // "decisions".
  db_->prepare(std::string("INSERT OR REPLACE INTO ") + table + "(id, doc) VALUES(?, ?)")
      .bind(1, id)
      .bind(2, doc.dump())
      .run();
}

// Fills the three maps from their tables before settling moves, because settle_moves looks
// operations and purge jobs up by id.
void Duplicates::load() {
  for (auto [table, target] : {std::pair{"operations", &operations_}, std::pair{"purges", &purges_},
                               std::pair{"decisions", &decisions_}}) {
    auto rows = db_->prepare(std::string("SELECT id, doc FROM ") + table);
    while (rows.step()) (*target)[rows.text_at(0)] = json::parse(rows.text_at(1));
  }
  settle_moves();
}

void Duplicates::settle_moves() {
  // Each journal intent not yet marked done. files::settle reports where the file actually is: at
  // its source, at its destination (after), or in neither place (lost).
  for (const files::Move& move : journal_->unfinished()) {
    const files::Landing landing = files::settle(move);
    auto op = operations_.find(move.operation);
    // An intent whose operation or copy index is unknown has nothing to update, so it is only
    // closed.
    if (op == operations_.end() || move.copy >= op->second["copies"].size()) {
      journal_->done(move.seq);
      continue;
    }
    json& c = op->second["copies"][move.copy];
    // Only copies that belong to a catalog record carry an asset id as text; loose files have
    // null, and their store marks are left alone.
    const bool record = c["assetId"].is_string();
    const std::string file_id = c["fileId"];
    if (landing == files::Landing::lost) {
      c["state"] = "missing";
      c["note"] = "Neither the original nor its recovery copy was found after the server stopped.";
    } else if (move.kind == "remove" || move.kind == "retire") {
      // A removal or retirement that reached the recovery folder is recorded as if it had finished
      // normally, and the record's file is marked as in recovery. Any other landing means the
      // original stayed in place.
      if (landing == files::Landing::after) {
        c["state"] = "in recovery";
        c["recoveryPath"] = share_path_of(move.to);
        c["movedAt"] = now_iso();
        c["movedAtSeconds"] = now_seconds();
        if (record) store_.set_file_recovery(file_id, c["recoveryPath"].get<std::string>());
      } else {
        c["state"] = "not moved";
        c["note"] = "The server stopped before this copy moved; it stayed in place.";
        if (record) store_.set_file_recovery(file_id, std::nullopt);
      }
    } else if (move.kind == "restore") {
      // The restore claim goes in either case. If the file reached its original path, the copy is
      // restored; otherwise it is in recovery again, and the store mark points back at the
      // recovery copy.
      c.erase("restoringBy");
      if (landing == files::Landing::after) {
        c["state"] = "restored";
        c["restoredBy"] = move.by;
        if (record) store_.set_file_recovery(file_id, std::nullopt);
      } else {
        c["state"] = "in recovery";
        if (record) store_.set_file_recovery(file_id, c["recoveryPath"].get<std::string>());
      }
    } else if (move.kind == "purge") {
      c.erase("purgingBy");
      // A purge move has no destination, so "after" means the file was deleted. The purge job's
      // line for this copy is found by its "operation:index" quarantine id, and move.by holds the
      // purge id.
      const bool purged = landing == files::Landing::after;
      c["state"] = purged ? "purged" : "in recovery";
      if (purged) c["purgedBy"] = move.by;
      if (auto job = purges_.find(move.by); job != purges_.end())
        for (auto& f : job->second["details"]["files"])
          if (f["quarantineId"] == move.operation + ":" + std::to_string(move.copy)) {
            f["result"] = purged ? "purged" : "kept";
            if (!purged) f["note"] = "The server stopped before this file was deleted.";
          }
      if (auto job = purges_.find(move.by); job != purges_.end())
        save("purges", move.by, job->second);
    }
    // The copy's new state and the closing of the intent commit together. If the server stops in
    // between, the intent stays open and is settled again at the next start.
    Transaction tx(*db_);
    save("operations", op->first, op->second);
    journal_->done(move.seq);
    tx.commit();
  }

  // Work that a stopped server left unfinished is reported, not resumed behind anyone's back;
  // what it had claimed is released, so that every copy is in place or restorable.
  const std::string stopped = "The server stopped before this finished; check the listed files.";
  // Queued or applying purges have no worker left to finish them. They are marked failed, and each
  // file that has no result yet is reported as kept.
  for (auto& [id, job] : purges_) {
    if (job["state"] != "queued" && job["state"] != "applying") continue;
    job["state"] = "failed";
    job["error"] = stopped;
    for (auto& f : job["details"]["files"])
      if (f["result"].is_null()) {
        f["result"] = "kept";
        f["note"] = "The server stopped before this file was deleted.";
      }
    save("purges", id, job);
  }
  // The same for removals, restores and retirements that were queued or applying.
  for (auto& [id, op] : operations_)
    if (op["state"] == "queued" || op["state"] == "applying") {
      op["state"] = "failed";
      op["error"] = stopped;
      save("operations", id, op);
    }
  for (auto& [id, op] : operations_) {
    bool changed = false;
    for (auto& c : op["copies"]) {
      const std::string state = c.value("state", "");
      // A copy still queued under an operation that has now ended never moved. For example, a
      // removal refused by its checksum check leaves all its copies queued.
      if (state == "queued" && is_final(op["state"])) {
        c["state"] = "not moved";
        c["note"] = "The server stopped before this copy moved; it stayed in place.";
        changed = true;
      }
      if (state != "restoring" && state != "purging") continue;
      // A claim of a restore or purge that no longer runs is released.
      const std::string by = c.value(state == "restoring" ? "restoringBy" : "purgingBy", "");
      auto runner = operations_.find(by);
      auto purge = purges_.find(by);
      if ((runner != operations_.end() && !is_final(runner->second["state"])) ||
          (purge != purges_.end() && !is_final(purge->second["state"])))
        continue;
      c["state"] = "in recovery";
      c.erase("restoringBy");
      c.erase("purgingBy");
      changed = true;
    }
    if (changed) save("operations", id, op);
  }
}

// The intent is written under mutex_, because the database is shared with the request threads, and
// it is durable before the hold point and the move. move.seq is set even when carry_out fails, so
// callers can close the intent through record_copy. carry_out calls hold_point at its own steps,
// such as "linked" and "moved".
Result<void> Duplicates::move_copy(files::Move& move) {
  {
    std::lock_guard lock(mutex_);
    move.seq = journal_->intend(move);
  }
  hold_point("intent");
  return files::carry_out(move, [this](const char* step) { hold_point(step); });
}

// Every part runs under mutex_ in one transaction: the copy change, the save, `also` and the
// journal's done mark. A stop in the middle therefore leaves the intent open for settle_moves.
// `also` runs while mutex_ is held, so it must not lock mutex_ again.
void Duplicates::record_copy(const std::string& op_id, std::size_t index, std::int64_t seq,
                             const std::function<void(json&)>& change,
                             const std::function<void()>& also) {
  std::lock_guard lock(mutex_);
  json& op = operations_.at(op_id);
  change(op["copies"][index]);
  Transaction tx(*db_);
  save("operations", op_id, op);
  if (also) also();
  if (seq != 0) journal_->done(seq);
  tx.commit();
}

// Each "intent" step counts a new move, so moves are numbered from 1 since start. The worker
// blocks only when both the step and the move number match the target set by hold_moves, and waits
// there until hold_moves clears held_.
void Duplicates::hold_point(const char* step) {
  std::unique_lock lock(hold_mutex_);
  if (std::string(step) == "intent") ++moves_started_;
  if (hold_at_ != step || moves_started_ != hold_move_) return;
  held_ = step;
  hold_cv_.wait(lock, [&] { return hold_released_ || held_.empty(); });
}

json Duplicates::hold_moves(const json& body) {
  std::lock_guard lock(hold_mutex_);
  // A release clears the target and the held step, then wakes the waiting worker.
  if (body.value("release", false) == true) {
    hold_at_.clear();
    held_.clear();
    hold_cv_.notify_all();
  }
  if (body.contains("holdAt")) {
    static const std::set<std::string> steps = {"intent", "linked", "moved"};
    if (!body["holdAt"].is_string() || !steps.count(body["holdAt"].get<std::string>()) ||
        !body.value("move", json()).is_number_integer() || body["move"].get<int>() < 1)
      refuse(Refusal::invalid,
             "Send {\"holdAt\": \"intent\", \"linked\" or \"moved\", \"move\": n}.");
    hold_at_ = body["holdAt"];
    // The target is counted from the moves already started: with 4 started, {move: 1} holds at the
    // chosen step of the 5th move.
    hold_move_ = moves_started_ + body["move"].get<int>();
    held_.clear();
  }
  // held is null while nothing is held.
  return {{"held", held_.empty() ? json() : json(held_)}, {"moves", moves_started_}};
}

// The caller holds mutex_, because next_id and save use the database. The answer is a copy; later
// changes go to the document in operations_.
json Duplicates::add_operation(const char* kind, json details, const User& user, json copies) {
  const std::string id = next_id("op");
  // A retirement is a plan until it is confirmed; everything else starts queued.
  json op = {{"id", id},
             {"kind", kind},
             {"state", std::string(kind) == "retire" ? "draft" : "queued"},
             {"details", std::move(details)},
             {"actor", user.name},
             {"created", now_iso()},
             {"error", nullptr},
             {"copies", std::move(copies)}};
  operations_[id] = op;
  save("operations", id, op);
  return op;
}

// Marks the document as applying and answers a copy. The worker reads its inputs from this
// snapshot, while the map's document can still change under mutex_.
json Duplicates::begin(const char* table, const std::string& id) {
  std::lock_guard lock(mutex_);
  json& doc = (std::string(table) == "purges" ? purges_ : operations_).at(id);
  doc["state"] = "applying";
  save(table, id, doc);
  return doc;
}

// A per-prefix counter in the meta table, starting at 1. For example, "op" with 7 stored answers
// "op-000007" and stores 8. Because of the zero padding, std::map order is creation order while
// numbers stay within six digits. operations() and purge_overview rely on that order to list the
// newest first.
std::string Duplicates::next_id(const char* prefix) {
  const std::string key = std::string("next_") + prefix;
  auto q = db_->prepare("SELECT value FROM meta WHERE key = ?");
  q.bind(1, key);
  int n = q.step() ? std::stoi(q.text_at(0)) : 1;
  db_->prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)")
      .bind(1, key)
      .bind(2, std::to_string(n + 1))
      .run();
  char id[40];
  std::snprintf(id, sizeof id, "%s-%06d", prefix, n);
  return id;
}

// The job is queued under work_mutex_, and the worker is woken after the lock is released.
void Duplicates::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(work_mutex_);
    work_.push_back(std::move(job));
  }
  work_cv_.notify_one();
}

// Jobs run one at a time in arrival order. Once work_stopping_ is set, the loop returns even if
// jobs are still queued. Their operations stay queued in the database, and settle_moves marks them
// failed at the next start.
void Duplicates::work_loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(work_mutex_);
      work_cv_.wait(lock, [&] { return work_stopping_ || !work_.empty(); });
      if (work_stopping_) return;
      job = std::move(work_.front());
      work_.pop_front();
    }
    job();
  }
}

// --- Removing copies ---------------------------------------------------------------------------

json Duplicates::remove(json body, const User& user) {
  if (!body["hash"].is_string() || !body["fileIds"].is_array())
    refuse(Refusal::invalid, "Send {hash, fileIds, keep}.");
  const std::string hash = body["hash"];
  // "keep" defaults to 2 when absent and must be exactly 1 or 2.
  const json keep_value = body.contains("keep") ? body["keep"] : json(2);
  if (!keep_value.is_number_integer() || (keep_value != 1 && keep_value != 2))
    refuse(Refusal::invalid, "“keep” is 1 or 2 physical files.");
  const int keep = keep_value.get<int>();
  // Between 1 and kMaxRemoval ids, each a text named once.
  if (body["fileIds"].empty() || body["fileIds"].size() > static_cast<std::size_t>(kMaxRemoval))
    refuse(Refusal::invalid, "Choose from 1 to 100 copies to remove at once.");
  std::vector<std::string> ids;
  std::set<std::string> named;
  for (auto& id : body["fileIds"]) {
    if (!id.is_string()) refuse(Refusal::invalid, "File ids are texts.");
    if (!named.insert(id.get<std::string>()).second)
      refuse(Refusal::invalid, "A file is named twice.");
    ids.push_back(id);
  }

  // The group is copied out under the lock, because a scan may replace inventory_ once the lock is
  // released.
  std::vector<Entry> group;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : inventory_)
      if (e.sha256 == hash) group.push_back(e);
  }
  if (group.empty())
    refuse(Refusal::conflict, "This group of copies no longer exists. Refresh the list.");
  // Every chosen id must be a file of this checksum group now, or the client's list is stale.
  for (auto& id : ids)
    if (std::none_of(group.begin(), group.end(), [&](const Entry& e) { return e.file_id == id; }))
      refuse(Refusal::conflict, "A chosen copy is no longer in this group. Refresh the group.");
  // Paths that are links to one file are one physical copy.
  std::vector<fs::path> staying;
  // The unchosen files are counted as physical files. For example, 4 paths with 2 chosen, where
  // the other 2 are links to one inode, leave 1, which is refused when keep is 2.
  for (auto& e : group)
    if (!named.count(e.file_id)) staying.push_back(e.disk);
  const int remaining = static_cast<int>(distinct_files(staying));
  if (remaining < keep)
    refuse(Refusal::invalid,
           "At least " + std::to_string(keep) + (keep == 1 ? " physical file" : " physical files") +
               " must remain; this choice leaves " + std::to_string(remaining) + ".");
  std::vector<const Entry*> refs;
  for (auto& e : group) refs.push_back(&e);
  // A removal needs a verified preview of the group; whether one is still pending does not matter
  // here.
  bool pending = false;
  if (!preview_of(refs, pending))
    refuse(Refusal::conflict, "This group has no verified preview yet; removal stays unavailable.");

  // Chosen files become queued copies. The others are recorded as keepers with their path and
  // hash, so run_remove can check them again before moving anything.
  json copies = json::array(), keepers = json::array();
  for (auto& e : group) {
    if (!named.count(e.file_id)) {
      keepers.push_back({{"path", e.path}, {"hash", e.sha256}});
      continue;
    }
    copies.push_back({{"fileId", e.file_id},
                      {"assetId", e.asset_id.empty() ? json() : json(e.asset_id)},
                      {"path", e.path},
                      {"recoveryPath", nullptr},
                      {"sha256", e.sha256},
                      {"bytes", e.size},
                      {"uniqueVariant", false},
                      {"state", "queued"}});
  }
  // mutex_ is held while the operation is stored and queued. The worker's begin takes mutex_, so
  // it waits until the operation is fully recorded.
  std::lock_guard lock(mutex_);
  json op = add_operation("remove",
                          {{"selected", ids}, {"hash", hash}, {"keep", keep}, {"keepers", keepers}},
                          user, copies);
  const std::string id = op["id"];
  enqueue([this, id] { run_remove(id); });
  return op;
}

void Duplicates::run_remove(const std::string& id) {
  json op = begin("operations", id);
  // Ends the operation as completed or failed. On failure, copies still queued are marked "not
  // moved", so none of them stays queued.
  auto finish = [&](const std::string& error) {
    std::lock_guard lock(mutex_);
    json& doc = operations_.at(id);
    doc["state"] = error.empty() ? "completed" : "failed";
    doc["error"] = error.empty() ? json() : json(error);
    if (!error.empty())
      for (auto& c : doc["copies"])
        if (c["state"] == "queued") c["state"] = "not moved";
    save("operations", id, doc);
  };
  const std::string hash = op["details"]["hash"];
  // Every chosen copy and enough of the remaining files must still hold the bytes shown.
  for (auto& c : op["copies"]) {
    auto sum = original_sha256(disk_of(c["path"]));
    if (!sum || *sum != hash)
      return finish("The checksum of " + c["path"].get<std::string>() +
                    " no longer matches the group; nothing was moved.");
  }
  // The keepers are checked again on disk, because files may have changed or vanished since the
  // request. Only keepers that still match count toward keep, and links to one file count once.
  std::vector<fs::path> verified;
  for (auto& k : op["details"]["keepers"])
    if (auto sum = original_sha256(disk_of(k["path"])); sum && *sum == hash)
      verified.push_back(disk_of(k["path"]));
  const int keep = op["details"]["keep"];
  if (static_cast<int>(distinct_files(verified)) < keep)
    return finish("Fewer than " + std::to_string(keep) +
                  " remaining files still hold these bytes; nothing was moved.");

  std::string error;
  // Each copy moves on its own. A failed move is recorded on its copy and the loop goes on. The
  // last error becomes the operation's error, so the operation ends failed even when other copies
  // moved.
  for (std::size_t i = 0; i < op["copies"].size(); ++i) {
    const json& c = op["copies"][i];
    const std::string recovery = recovery_path_of(id, c["path"]);
    files::Move move{0, "remove", id, i, "", disk_of(c["path"]), disk_of(recovery)};
    auto moved = move_copy(move);
    if (!moved) {
      error = moved.error();
      record_copy(id, i, move.seq, [&](json& copy) {
        copy["state"] = "not moved";
        copy["note"] = moved.error();
      });
      continue;
    }
    // The moved path leaves the inventory at once, so lists are correct before the forced rescan.
    // Records' files are also marked in the store with their recovery path.
    forget(c["path"]);
    if (c["assetId"].is_string()) store_.set_file_recovery(c["fileId"], recovery);
    record_copy(id, i, move.seq, [&](json& copy) {
      copy["recoveryPath"] = recovery;
      copy["state"] = "in recovery";
      copy["movedAt"] = now_iso();
      copy["movedAtSeconds"] = now_seconds();
    });
  }
  finish(error);
  request_scan(true);
}

// Newest first by id, at most 50. Unconfirmed retirement plans (drafts) are left out and do not
// count toward the 50.
json Duplicates::operations() const {
  std::lock_guard lock(mutex_);
  json list = json::array();
  for (auto it = operations_.rbegin(); it != operations_.rend() && list.size() < 50; ++it)
    if (it->second["state"] != "draft") list.push_back(it->second);
  return {{"operations", list}};
}

// A reduced view of each copy of one operation: its ids, both paths and its state.
json Duplicates::recovery_copies(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = operations_.find(id);
  if (it == operations_.end()) refuse(Refusal::not_found, "No operation with the id “" + id + "”.");
  json copies = json::array();
  for (auto& c : it->second["copies"])
    copies.push_back({{"fileId", c["fileId"]},
                      {"path", c["path"]},
                      {"recoveryPath", c["recoveryPath"]},
                      {"state", c["state"]}});
  return {{"id", id}, {"copies", copies}};
}

// --- Restoring ---------------------------------------------------------------------------------

json Duplicates::restore(json body, const User& user) {
  if (!body["id"].is_string()) refuse(Refusal::invalid, "Send {id} of the operation to restore.");
  const std::string of = body["id"];
  std::lock_guard lock(mutex_);
  auto it = operations_.find(of);
  if (it == operations_.end()) refuse(Refusal::not_found, "No operation with the id “" + of + "”.");
  json& source = it->second;
  // Only a finished removal or retirement can be a source. A failed one is allowed too, since some
  // of its copies may have moved before it failed.
  if (source["kind"] == "restore" || !is_final(source["state"]))
    refuse(Refusal::conflict,
           "Only a finished removal or retirement can be restored; this one is " +
               source["state"].get<std::string>() + ".");
  json selected = json::array();
  std::string busy;
  // busy keeps the last claimed copy found, and it is reported only when no copy is in recovery.
  // When some copies are selectable, claimed ones are skipped without a word.
  for (auto& c : source["copies"]) {
    if (c["state"] == "in recovery") selected.push_back(c["fileId"]);
    if (c["state"] == "restoring" || c["state"] == "purging")
      busy = c["path"].get<std::string>() + " is " + state_text(c);
  }
  if (selected.empty() && !busy.empty())
    refuse(Refusal::conflict, "Nothing here can be restored now: " + busy + ".");
  if (selected.empty())
    refuse(Refusal::conflict, "None of this operation's copies is in recovery any more.");
  // The restore starts with no copies; run_restore fills in one line per claimed file when it
  // ends.
  json op = add_operation("restore", {{"selected", selected}, {"of", of}}, user, json::array());
  const std::string id = op["id"];
  // The copies are this restore's until it ends: a purge of them is refused meanwhile.
  for (auto& c : source["copies"])
    if (c["state"] == "in recovery") {
      c["state"] = "restoring";
      c["restoringBy"] = id;
    }
  save("operations", of, source);
  enqueue([this, id] { run_restore(id); });
  return op;
}

void Duplicates::run_restore(const std::string& id) {
  // The source is copied under the lock. Only copies claimed by this restore's id are acted on, so
  // copies claimed later by anything else are left alone.
  json op = begin("operations", id), source;
  const std::string of = op["details"]["of"];
  {
    std::lock_guard lock(mutex_);
    source = operations_.at(of);
  }
  int kept_back = 0;
  json restored = json::array();
  for (std::size_t i = 0; i < source["copies"].size(); ++i) {
    const json& c = source["copies"][i];
    if (c["state"] != "restoring" || c.value("restoringBy", "") != id) continue;
    json line = {{"fileId", c["fileId"]}, {"path", c["path"]}, {"recoveryPath", c["recoveryPath"]}};
    // Puts the copy back in recovery, releasing the claim, and closes the intent when there is one
    // (0 when no move was attempted).
    auto stays = [&](const std::string& note, std::int64_t seq) {
      line["state"] = "not restored";
      line["note"] = note;
      ++kept_back;
      record_copy(of, i, seq, [](json& copy) {
        copy["state"] = "in recovery";
        copy.erase("restoringBy");
      });
    };
    // The recovery copy must still match the checksum recorded when it moved; otherwise it is not
    // moved back.
    auto sum = original_sha256(disk_of(c["recoveryPath"]));
    if (!sum || *sum != c["sha256"]) {
      stays("The recovery copy no longer matches its checksum.", 0);
      restored.push_back(line);
      continue;
    }
    files::Move move{0, "restore", of, i, id, disk_of(c["recoveryPath"]), disk_of(c["path"])};
    if (auto moved = move_copy(move); !moved) {
      stays("A file exists at the original path; it was not overwritten.", move.seq);
      restored.push_back(line);
      continue;
    }
    line["state"] = "restored";
    if (c["assetId"].is_string()) store_.set_file_recovery(c["fileId"], std::nullopt);
    record_copy(of, i, move.seq, [&](json& copy) {
      copy["state"] = "restored";
      copy["restoredBy"] = id;
      copy.erase("restoringBy");
    });
    // The file returns to the inventory before the next scan. Its mtime stays 0 until that scan
    // reads it.
    Entry back;
    back.path = c["path"];
    back.disk = disk_of(back.path);
    back.file_id = c["fileId"];
    back.asset_id = c["assetId"].is_string() ? c["assetId"].get<std::string>() : "";
    back.size = c["bytes"];
    back.sha256 = c["sha256"];
    remember(std::move(back));
    restored.push_back(line);
  }
  // A restore always ends completed, even when copies stayed behind. The error counts them
  // instead: 2 kept back gives "2 copies stay in recovery: see each file's note."
  std::lock_guard lock(mutex_);
  op["copies"] = restored;
  op["state"] = "completed";
  op["error"] = kept_back == 0 ? json()
                               : json(std::to_string(kept_back) +
                                      (kept_back == 1 ? " copy stays" : " copies stay") +
                                      " in recovery: see each file's note.");
  operations_[id] = op;
  save("operations", id, op);
  // Wakes the scanner for a new scan.
  scan_wanted_ = true;
  scan_cv_.notify_all();
}

// --- Retiring a variant ------------------------------------------------------------------------

json Duplicates::retire_preview(json body, const User& user) {
  // a and b are asset ids. side names the one to retire: "left" retires a and keeps b, "right"
  // retires b and keeps a.
  const std::string a = body.value("a", ""), b = body.value("b", "");
  const std::string side = body.value("side", "");
  if (a.empty() || b.empty() || (side != "left" && side != "right"))
    refuse(Refusal::invalid, "Send {a, b, signatureA, signatureB, side: \"left\" or \"right\"}.");
  if (a == b) refuse(Refusal::invalid, "A record cannot be retired in favour of itself.");
  // The catalog is read before mutex_ is taken.
  std::vector<CatalogFile> files = store_.catalog_files();
  std::lock_guard lock(mutex_);
  const Signature *sa = nullptr, *sb = nullptr;
  // Each record is matched by its asset id; if a record has several signatures, the last one wins.
  for (auto& s : signatures_) {
    if (s.asset_id == a) sa = &s;
    if (s.asset_id == b) sb = &s;
  }
  if (!sa || !sb) refuse(Refusal::not_found, "These records have no compared pictures.");
  // The hex of each current hash must equal the signature the client was shown. Any difference
  // means the pictures were hashed again since the comparison was shown.
  if (to_hex(sa->dhash) != body.value("signatureA", "") ||
      to_hex(sb->dhash) != body.value("signatureB", ""))
    refuse(Refusal::conflict,
           "These pictures changed since the comparison was shown. Refresh and look again.");
  // Describes the record's file from the catalog and its current inventory entry. The checksum
  // taken here is the one run_retire later requires on disk. When the file is not in the
  // inventory, the plan is refused.
  auto describe = [&](const Signature& s, const char* action) -> json {
    for (auto& f : files)
      if (f.file_id == s.file_id)
        for (auto& e : inventory_)
          if (e.file_id == f.file_id)
            return {{"fileId", f.file_id},
                    {"assetId", f.asset_id},
                    {"title", f.title},
                    {"path", e.path},
                    {"format", f.format},
                    {"bytes", e.size},
                    {"layered", f.layered},
                    {"layerNote", f.layered ? "Layered source: its layers exist only in this file."
                                            : "Flat picture: no layers."},
                    {"sha256", e.sha256},
                    {"action", action}};
    refuse(Refusal::conflict, "A file of this pair is no longer in place. Refresh the list.");
  };
  const bool left = side == "left";
  json selected = describe(left ? *sa : *sb, "Move to recoverable storage");
  json keeper = describe(left ? *sb : *sa, "Retain in its working folder");
  // Stored as a draft with the plan only. The single copy is listed by run_retire just before the
  // move.
  json op = add_operation("retire",
                          {{"selected", json::array({selected["fileId"]})},
                           {"a", a},
                           {"b", b},
                           {"side", side},
                           {"plan", {{"selected", selected}, {"keeper", keeper}}}},
                          user, json::array());
  const std::string id = op["id"];
  return {{"id", id}, {"selected", selected}, {"keeper", keeper}, {"operation", op}};
}

json Duplicates::retire(json body, const User& user) {
  if (!body["id"].is_string()) refuse(Refusal::invalid, "Send {id, acknowledgeDistinct: true}.");
  if (body.value("acknowledgeDistinct", false) != true)
    refuse(Refusal::invalid,
           "Confirm that you checked the source files and chose this variant to retire.");
  std::lock_guard lock(mutex_);
  auto it = operations_.find(body["id"].get<std::string>());
  // The id must name a retirement plan that is still a draft, so each plan is used at most once.
  // The confirming user becomes the actor.
  if (it == operations_.end() || it->second["kind"] != "retire")
    refuse(Refusal::not_found, "No retirement plan with this id.");
  if (it->second["state"] != "draft")
    refuse(Refusal::conflict, "This plan was already used. Prepare the retirement again.");
  it->second["state"] = "queued";
  it->second["actor"] = user.name;
  save("operations", it->first, it->second);
  const std::string id = it->first;
  enqueue([this, id] { run_retire(id); });
  return it->second;
}

void Duplicates::run_retire(const std::string& id) {
  json op = begin("operations", id);
  const json plan = op["details"]["plan"];
  std::string error;
  // Both the file to retire and the file to keep must still hash to the plan's checksums. When
  // both differ, the keeper's message is the one kept.
  for (const char* part : {"selected", "keeper"}) {
    auto sum = original_sha256(disk_of(plan[part]["path"]));
    if (!sum || *sum != plan[part]["sha256"])
      error = "The checksum of " + plan[part]["path"].get<std::string>() +
              " changed since the plan was made; nothing was moved.";
  }
  // Two paths that lead to one inode would retire the file that is meant to stay.
  if (error.empty() &&
      distinct_files({disk_of(plan["selected"]["path"]), disk_of(plan["keeper"]["path"])}) < 2)
    error = "The variant and the file to keep are one file; nothing was moved.";
  if (error.empty()) {
    const json& s = plan["selected"];
    const std::string recovery = recovery_path_of(id, s["path"]);
    {
      // The copy is listed before it moves, so that the journal can name it.
      std::lock_guard lock(mutex_);
      json& doc = operations_.at(id);
      doc["copies"] = json::array({{{"fileId", s["fileId"]},
                                    {"assetId", s["assetId"]},
                                    {"path", s["path"]},
                                    {"recoveryPath", recovery},
                                    {"sha256", s["sha256"]},
                                    {"bytes", s["bytes"]},
                                    {"uniqueVariant", true},
                                    {"protectedPath", plan["keeper"]["path"]},
                                    {"protectedHash", plan["keeper"]["sha256"]},
                                    {"state", "queued"}}});
      save("operations", id, doc);
    }
    // The selected file always comes from a catalog record (through describe), so the store is
    // marked without checking for an asset id.
    files::Move move{0, "retire", id, 0, "", disk_of(s["path"]), disk_of(recovery)};
    if (auto moved = move_copy(move); !moved) {
      error = moved.error();
      record_copy(id, 0, move.seq, [&](json& copy) {
        copy["state"] = "not moved";
        copy["note"] = error;
      });
    } else {
      store_.set_file_recovery(s["fileId"], recovery);
      forget(s["path"]);
      record_copy(id, 0, move.seq, [&](json& copy) {
        copy["state"] = "in recovery";
        copy["movedAt"] = now_iso();
        copy["movedAtSeconds"] = now_seconds();
      });
    }
  }
  // The plan ends completed or failed, and a new scan is requested either way.
  std::lock_guard lock(mutex_);
  json& doc = operations_.at(id);
  doc["state"] = error.empty() ? "completed" : "failed";
  doc["error"] = error.empty() ? json() : json(error);
  save("operations", id, doc);
  scan_wanted_ = true;
  scan_cv_.notify_all();
}

// --- Permanent purge ---------------------------------------------------------------------------

json Duplicates::purge_overview() const {
  // Lists every in-recovery copy of removals and retirements; restores have no copies of their
  // own. The id "op-000003:1" names the operation and the copy's index.
  std::lock_guard lock(mutex_);
  const std::int64_t now = now_seconds();
  json files = json::array();
  for (auto& [op_id, op] : operations_) {
    if (op["kind"] == "restore") continue;
    for (std::size_t i = 0; i < op["copies"].size(); ++i) {
      const json& c = op["copies"][i];
      if (c["state"] != "in recovery") continue;
      files.push_back({{"id", op_id + ":" + std::to_string(i)},
                       {"quarantineId", op_id + ":" + std::to_string(i)},
                       {"operation", op_id},
                       {"path", c["path"]},
                       {"recoveryPath", c["recoveryPath"]},
                       {"hash", c["sha256"]},
                       {"bytes", c["bytes"]},
                       {"media", format_of(c["path"])},
                       {"uniqueVariant", c.value("uniqueVariant", false)},
                       {"protectedPath", c.value("protectedPath", json())},
                       {"movedAt", c["movedAt"]},
                       {"days", (now - c.value("movedAtSeconds", now)) / 86400}});
    }
  }
  json history = json::array();
  // The 20 newest purge jobs, newest first by id.
  for (auto it = purges_.rbegin(); it != purges_.rend() && history.size() < 20; ++it)
    history.push_back(it->second);
  return {{"defaultRetentionDays", kDefaultRetentionDays}, {"files", files}, {"history", history}};
}

json Duplicates::purge_preview(json body, const User& user) {
  if (!body["ids"].is_array() || body["ids"].empty() || body["ids"].size() > 500 ||
      !body["retentionDays"].is_number_integer())
    refuse(Refusal::invalid, "Send {ids: [1 to 500 recovery files], retentionDays}.");
  const int days = body["retentionDays"];
  if (days < 1 || days > 365)
    refuse(Refusal::invalid, "Minimum days in recovery is from 1 to 365.");
  // purge_overview takes mutex_ itself, so it runs before the lock here; copies may change between
  // the two.
  json overview = purge_overview();
  std::lock_guard lock(mutex_);
  json files = json::array(), keepers = json::array();
  std::set<std::string> seen, kept_paths;
  int too_young = 0;
  for (auto& id : body["ids"]) {
    if (!id.is_string() || !seen.insert(id.get<std::string>()).second)
      refuse(Refusal::invalid, "Recovery file ids are texts, each named once.");
    auto f = std::find_if(overview["files"].begin(), overview["files"].end(),
                          [&](const json& x) { return x["id"] == id; });
    if (f == overview["files"].end())
      refuse(Refusal::conflict, "A chosen file is no longer in recovery. Refresh the list.");
    // Copies younger than the minimum are not refused one by one; they are counted, and all of
    // them are reported after the loop.
    if ((*f)["days"].get<int>() < days) {
      ++too_young;
      continue;
    }
    json keeper_list = json::array();
    // A retired variant has no copy with the same bytes. The file that must survive is its
    // protected path, with the hash recorded on the retirement's sole copy.
    if ((*f)["uniqueVariant"] == true) {
      keeper_list.push_back(
          {{"path", (*f)["protectedPath"]}, {"hash", nullptr}, {"protected", true}});
      for (auto& [op_id, op] : operations_)
        if (op_id == (*f)["operation"]) keeper_list[0]["hash"] = op["copies"][0]["protectedHash"];
    } else {
      // For an ordinary copy, every inventory file with the same checksum is a keeper; when none
      // is left, the copy cannot be purged.
      for (auto& e : inventory_)
        if (e.sha256 == (*f)["hash"]) keeper_list.push_back({{"path", e.path}, {"hash", e.sha256}});
      if (keeper_list.empty())
        refuse(Refusal::conflict, "No retained original holds the bytes of " +
                                      (*f)["path"].get<std::string>() +
                                      " any more; it cannot be purged.");
    }
    // The job's overall keeper list has each path once, while each file keeps its own full list
    // for run_purge.
    for (auto& k : keeper_list)
      if (kept_paths.insert(k["path"].get<std::string>()).second) keepers.push_back(k);
    files.push_back({{"quarantineId", (*f)["id"]},
                     {"operation", (*f)["operation"]},
                     {"path", (*f)["path"]},
                     {"recoveryPath", (*f)["recoveryPath"]},
                     {"hash", (*f)["hash"]},
                     {"bytes", (*f)["bytes"]},
                     {"media", (*f)["media"]},
                     {"uniqueVariant", (*f)["uniqueVariant"]},
                     {"protectedPath", (*f)["protectedPath"]},
                     {"keepers", keeper_list},
                     {"result", nullptr}});
  }
  if (too_young > 0)
    refuse(Refusal::conflict, std::to_string(too_young) +
                                  (too_young == 1 ? " chosen file has" : " chosen files have") +
                                  " been in recovery for fewer than " + std::to_string(days) +
                                  (days == 1 ? " day." : " days."));
  const std::string id = next_id("purge");
  // A draft that can only start through purge_apply, with its confirmation phrase stored beside
  // its files.
  json job = {{"id", id},
              {"state", "draft"},
              {"actor", user.name},
              {"created", now_iso()},
              {"details",
               {{"files", files},
                {"keepers", keepers},
                {"days", days},
                {"deleted", 0},
                {"uncertainMissing", 0},
                {"confirmation", purge_phrase(files.size())}}},
              {"error", nullptr}};
  purges_[id] = job;
  save("purges", id, job);
  return job;
}

json Duplicates::purge_apply(json body, const User& user) {
  if (!body["id"].is_string()) refuse(Refusal::invalid, "Send {id, confirmation, backupReviewed}.");
  std::lock_guard lock(mutex_);
  auto it = purges_.find(body["id"].get<std::string>());
  if (it == purges_.end()) refuse(Refusal::not_found, "No purge with this id.");
  json& job = it->second;
  if (job["state"] != "draft")
    refuse(Refusal::conflict, "This purge was already started (it is " +
                                  job["state"].get<std::string>() +
                                  "). Preview a new one for other files.");
  if (body.value("backupReviewed", false) != true)
    refuse(Refusal::invalid,
           "Confirm that you reviewed independent backups and the retained/protected originals.");
  // The phrase is built again from the draft's file count, so it must be typed with that exact
  // count.
  const std::string phrase = purge_phrase(job["details"]["files"].size());
  if (!body["confirmation"].is_string() || body["confirmation"] != phrase)
    refuse(Refusal::invalid, "Type “" + phrase + "” exactly to confirm.");
  // The preview is stale when any of its files left recovery since, or is claimed by a restore
  // or another purge.
  std::vector<json*> claimed;
  // The quarantine id is split at its first ':'. Operation ids are the prefix, a dash and digits,
  // so they contain none.
  for (auto& f : job["details"]["files"]) {
    const std::string qid = f["quarantineId"];
    auto op = operations_.find(qid.substr(0, qid.find(':')));
    const std::size_t index = std::stoul(qid.substr(qid.find(':') + 1));
    if (op == operations_.end() || index >= op->second["copies"].size())
      refuse(Refusal::conflict, "Files of this purge changed since it was previewed (" +
                                    f["path"].get<std::string>() + "). Preview it again.");
    json& copy = op->second["copies"][index];
    if (copy["state"] != "in recovery")
      refuse(Refusal::conflict,
             "Files of this purge changed since it was previewed: " + f["path"].get<std::string>() +
                 " is " + state_text(copy) + ". Preview it again.");
    // Every file is checked before any is claimed, so a refusal leaves nothing claimed.
    claimed.push_back(&copy);
  }
  const std::string id = it->first;
  for (json* copy : claimed) {
    (*copy)["state"] = "purging";
    (*copy)["purgingBy"] = id;
  }
  job["state"] = "queued";
  job["confirmedBy"] = user.name;
  // The claims and the queued job commit in one transaction. An operation shared by several files
  // is simply saved again.
  Transaction tx(*db_);
  for (auto& f : job["details"]["files"]) {
    const std::string op_id = f["operation"];
    save("operations", op_id, operations_.at(op_id));
  }
  save("purges", id, job);
  tx.commit();
  enqueue([this, id] { run_purge(id); });
  return job;
}

void Duplicates::run_purge(const std::string& id) {
  json job = begin("purges", id);
  int deleted = 0, uncertain = 0, kept = 0;
  for (auto& f : job["details"]["files"]) {
    const std::string qid = f["quarantineId"];
    const std::string op_id = qid.substr(0, qid.find(':'));
    const std::size_t index = std::stoul(qid.substr(qid.find(':') + 1));
    const fs::path file = disk_of(f["recoveryPath"]);
    std::int64_t seq = 0;
    std::error_code ec;
    // A file that is already gone counts as uncertain, and its copy's state becomes "missing".
    if (!fs::exists(file, ec)) {
      // Gone without this purge deleting it: nothing here says what happened to it.
      f["result"] = "missing";
      ++uncertain;
    } else if (auto sum = original_sha256(file); !sum || *sum != f["hash"]) {
      f["result"] = "kept";
      f["note"] = "Its checksum changed; it was not deleted.";
      ++kept;
    } else {
      // At least one keeper must still hash to the hash stored for it. For a retired variant, that
      // keeper is the protected master.
      bool original = false;
      for (auto& k : f["keepers"])
        if (auto ks = original_sha256(disk_of(k["path"])); ks && *ks == k["hash"]) original = true;
      // A move with no destination deletes the file, through the journal like every other move.
      files::Move move{0, "purge", op_id, index, id, file, {}};
      if (!original) {
        f["result"] = "kept";
        f["note"] = f["uniqueVariant"] == true
                        ? "The protected master could not be verified; it was not deleted."
                        : "No retained original could be verified; it was not deleted.";
        ++kept;
      } else if (auto gone = move_copy(move); !gone) {
        seq = move.seq;
        f["result"] = "kept";
        f["note"] = gone.error();
        ++kept;
      } else {
        seq = move.seq;
        f["result"] = "purged";
        ++deleted;
      }
    }
    // The copy's state, the closing of the intent and the job's per-file results commit together.
    // A kept file returns to "in recovery"; "purged" and "missing" become the copy's state, with
    // purgedBy.
    const std::string result = f["result"];
    record_copy(
        op_id, index, seq,
        [&](json& copy) {
          copy.erase("purgingBy");
          copy["state"] = result == "kept" ? "in recovery" : result;
          if (result != "kept") copy["purgedBy"] = id;
        },
        [&] {
          purges_[id] = job;
          save("purges", id, job);
        });
  }
  // The job always ends completed. Missing files show only in uncertainMissing, and the error
  // counts only files that were kept.
  std::lock_guard lock(mutex_);
  job["details"]["deleted"] = deleted;
  job["details"]["uncertainMissing"] = uncertain;
  job["state"] = "completed";
  job["finished"] = now_iso();
  job["error"] = kept == 0 ? json()
                           : json(std::to_string(kept) + (kept == 1 ? " file was" : " files were") +
                                  " kept: see each file's note.");
  purges_[id] = job;
  save("purges", id, job);
}

json Duplicates::purge_job(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = purges_.find(id);
  if (it == purges_.end()) refuse(Refusal::not_found, "No purge with the id “" + id + "”.");
  return it->second;
}

json Duplicates::age_recovery(const json& body) {
  // days defaults to 0, which changes nothing but still counts the copies. The operation is saved
  // again for each of its copies that is aged.
  const int days = body.value("days", 0);
  if (days < 0 || days > 3650) refuse(Refusal::invalid, "Send {\"days\": 0 to 3650}.");
  std::lock_guard lock(mutex_);
  int aged = 0;
  for (auto& [id, op] : operations_)
    for (auto& c : op["copies"])
      if (c["state"] == "in recovery" && c.contains("movedAtSeconds")) {
        c["movedAtSeconds"] = c["movedAtSeconds"].get<std::int64_t>() - std::int64_t(days) * 86400;
        save("operations", id, op);
        ++aged;
      }
  return json{{"ok", true}, {"aged", aged}};
}

}  // namespace zavo::vaultsim
