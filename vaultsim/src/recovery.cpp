// Recoverable removal, restore, variant retirement and the permanent purge: the destructive half
// of duplicate review. Operations run one at a time on the worker; each re-reads the files it
// touches just before touching them.
#include <unistd.h>

#include <algorithm>
#include <set>

#include "checksums.h"
#include "duplicates.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;

namespace {

// Wall-clock seconds since the epoch. This is stored beside each moved copy as movedAtSeconds and
// used to count whole days in recovery.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One file gives "DELETE 1 FILE" and three give "DELETE 3 FILES". Preview and apply both derive
// the phrase from the file count, so the typed phrase must match the count the preview showed.
std::string purge_phrase(std::size_t count) {
  return "DELETE " + std::to_string(count) + (count == 1 ? " FILE" : " FILES");
}

// Takes the text after the last dot, upper-cased, with two short forms widened: "a/b.jpg" gives
// "JPEG", "c.tif" gives "TIFF", and a path with no dot gives an empty format.
std::string format_of(const std::string& path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext == "JPG") return "JPEG";
  if (ext == "TIF") return "TIFF";
  return ext;
}

// Completed and failed are the end states of both operations and purges; queued, applying and
// draft are not.
bool is_final(const std::string& state) {
  return state == "completed" || state == "failed";
}

// Moves `from` to `to` only when nothing is at `to`: a hard link cannot replace an existing
// file, so no check-then-move race can overwrite one.
Result<void> move_without_overwrite(const fs::path& from, const fs::path& to) {
  // A failure here is not reported on its own: if the folder is missing, link fails below and that
  // error is returned.
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  // link also fails across filesystems, so the target folder must be on the same volume as the
  // file; that case is reported with the operating system's text.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return Error{"A file already exists at " + to.string() + "."};
    return Error{"Cannot move " + from.filename().string() + ": " + os_error_text(errno)};
  }
  // After a successful link the file has two names. If the old name cannot be removed, the new one
  // is dropped so the file stays only at from. errno is saved first because the undo may change
  // it.
  if (::unlink(from.c_str()) != 0) {
    int err = errno;
    ::unlink(to.c_str());
    return Error{"Cannot move " + from.filename().string() + ": " + os_error_text(err)};
  }
  return {};
}

}  // namespace

// --- Persistence and the worker ----------------------------------------------------------------

void Duplicates::save(const char* table, const std::string& id, const json& doc) {
  // INSERT OR REPLACE is keyed by id, so each save rewrites the whole document. The table name is
  // spliced into the SQL, and every caller here passes one of three fixed names.
  db_->prepare(std::string("INSERT OR REPLACE INTO ") + table + "(id, doc) VALUES(?, ?)")
      .bind(1, id)
      .bind(2, doc.dump())
      .run();
}

// Fills the three in-memory maps from their tables, keyed by id, with each document parsed back
// from its stored JSON text.
void Duplicates::load() {
  for (auto [table, target] : {std::pair{"operations", &operations_}, std::pair{"purges", &purges_},
                               std::pair{"decisions", &decisions_}}) {
    auto rows = db_->prepare(std::string("SELECT id, doc FROM ") + table);
    while (rows.step()) (*target)[rows.text_at(0)] = json::parse(rows.text_at(1));
  }
  // Work that a stopped server left unfinished is reported, not resumed behind anyone's back.
  for (auto* docs : {&operations_, &purges_})
    for (auto& [id, doc] : *docs)
      if (doc["state"] == "queued" || doc["state"] == "applying") {
        // Drafts are left as they are, since nothing ran for them. The failed state is saved at
        // once so it still holds after the next start.
        doc["state"] = "failed";
        doc["error"] = "The server stopped before this finished; check the listed files.";
        save(docs == &operations_ ? "operations" : "purges", id, doc);
      }
}

// Every caller here holds mutex_ while calling. The op is written to memory and to the database
// before a copy of it is returned to the request.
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

// Marks the job applying under the lock and returns a copy. The run_ methods then work on that
// copy without the lock and write it back when done, so readers never wait on file checksums or
// moves.
json Duplicates::begin(const char* table, const std::string& id) {
  std::lock_guard lock(mutex_);
  json& doc = (std::string(table) == "purges" ? purges_ : operations_).at(id);
  doc["state"] = "applying";
  save(table, id, doc);
  return doc;
}

// Keeps one counter per prefix in the meta table, and a missing row starts at 1. The first "op" id
// is "op-000001", after which the row holds 2. Six-digit padding makes ids sort by creation in the
// ordered maps until a counter passes six digits. Both callers here hold mutex_.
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

// The job is queued under work_mutex_, and a waiting worker is woken after the lock is released.
void Duplicates::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(work_mutex_);
    work_.push_back(std::move(job));
  }
  work_cv_.notify_one();
}

// The job runs outside the lock, so requests can keep queueing while it works. Once work_stopping_
// is set the loop returns, even if jobs are still waiting.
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
  // Validates the request, takes a snapshot of the group under the lock, checks it, then records a
  // queued operation. No file is touched until the worker runs run_remove.
  if (!body["hash"].is_string() || !body["fileIds"].is_array())
    throw ApiError{400, "Send {hash, fileIds, keep}."};
  const std::string hash = body["hash"];
  // Without keep, two paths must remain.
  const int keep = body.contains("keep") ? body["keep"].get<int>() : 2;
  if (keep != 1 && keep != 2) throw ApiError{400, "“keep” is 1 or 2 physical paths."};
  std::vector<std::string> ids;
  for (auto& id : body["fileIds"]) {
    if (!id.is_string()) throw ApiError{400, "File ids are texts."};
    // A duplicate id would count twice in the remaining total below.
    if (std::find(ids.begin(), ids.end(), id.get<std::string>()) != ids.end())
      throw ApiError{400, "A file is named twice."};
    ids.push_back(id);
  }
  if (ids.empty() || static_cast<int>(ids.size()) > kMaxRemoval)
    throw ApiError{400, "Choose from 1 to 100 copies to remove at once."};

  // Entries are copied so the checks below can run without holding mutex_.
  std::vector<Entry> group;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : inventory_)
      if (e.sha256 == hash) group.push_back(e);
  }
  if (group.empty())
    throw ApiError{409, "This group of copies no longer exists. Refresh the list."};
  for (auto& id : ids)
    if (std::none_of(group.begin(), group.end(), [&](const Entry& e) { return e.file_id == id; }))
      throw ApiError{409, "A chosen copy is no longer in this group. Refresh the group."};
  // For example, a group of four paths with three chosen leaves 1, which fails keep 2 and passes
  // keep 1.
  const int remaining = static_cast<int>(group.size() - ids.size());
  if (remaining < keep)
    throw ApiError{400, "At least " + std::to_string(keep) + (keep == 1 ? " path" : " paths") +
                            " must remain; this choice leaves " + std::to_string(remaining) + "."};
  std::vector<const Entry*> refs;
  for (auto& e : group) refs.push_back(&e);
  bool pending = false;
  // Removal is refused while preview_of reports no preview for the group.
  if (!preview_of(refs, pending))
    throw ApiError{409, "This group has no verified preview yet; removal stays unavailable."};

  // Unchosen paths are recorded with their hash so run_remove can check them again right before
  // moving anything.
  json copies = json::array(), keepers = json::array();
  for (auto& e : group) {
    const bool chosen = std::find(ids.begin(), ids.end(), e.file_id) != ids.end();
    if (!chosen) {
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
  std::lock_guard lock(mutex_);
  json op = add_operation("remove",
                          {{"selected", ids}, {"hash", hash}, {"keep", keep}, {"keepers", keepers}},
                          user, copies);
  const std::string id = op["id"];
  // Only the id is captured; the worker reads the op back through begin, so it works from the
  // saved document.
  enqueue([this, id] { run_remove(id); });
  return op;
}

// Every check runs before any move, so a changed chosen copy or too few verified keepers ends the
// op as failed with nothing moved.
void Duplicates::run_remove(const std::string& id) {
  json op = begin("operations", id);
  auto finish = [&](const std::string& error) {
    std::lock_guard lock(mutex_);
    op["state"] = error.empty() ? "completed" : "failed";
    op["error"] = error.empty() ? json() : json(error);
    operations_[id] = op;
    save("operations", id, op);
  };
  const std::string hash = op["details"]["hash"];
  // Every chosen copy and enough of the remaining paths must still hold the bytes shown.
  for (auto& c : op["copies"]) {
    auto sum = sha256_file(disk_of(c["path"]));
    if (!sum || *sum != hash)
      return finish("The checksum of " + c["path"].get<std::string>() +
                    " no longer matches the group; nothing was moved.");
  }
  int verified = 0;
  for (auto& k : op["details"]["keepers"])
    if (auto sum = sha256_file(disk_of(k["path"])); sum && *sum == hash) ++verified;
  // Counts keepers whose bytes still match. With keep 2 and three keepers, one changed keeper
  // still leaves 2 and passes.
  if (verified < op["details"]["keep"].get<int>())
    return finish("Fewer than " + std::to_string(op["details"]["keep"].get<int>()) +
                  " remaining paths still hold these bytes; nothing was moved.");

  std::string error;
  // A failed move does not stop the loop. The remaining copies are still moved, the failed one is
  // marked not moved, and the last such error becomes the op's error.
  for (auto& c : op["copies"]) {
    // Drops the first 10 characters, the length of "/share/Art". So "/share/Art/x/a.png" in
    // op-000003 goes to "/share/Art/.recovery/op-000003/x/a.png", and the folder named for the op
    // keeps moves of the same path apart.
    const std::string recovery =
        "/share/Art/.recovery/" + id + c["path"].get<std::string>().substr(10);
    auto moved = move_without_overwrite(disk_of(c["path"]), disk_of(recovery));
    if (!moved) {
      c["state"] = "not moved";
      c["note"] = moved.error();
      error = moved.error();
      continue;
    }
    forget(c["path"]);
    c["recoveryPath"] = recovery;
    c["state"] = "in recovery";
    c["movedAt"] = now_iso();
    c["movedAtSeconds"] = now_seconds();
    // Only copies with an asset id have a catalog record to point at the recovery path.
    if (c["assetId"].is_string()) store_.set_file_recovery(c["fileId"], recovery);
  }
  finish(error);
  // Asks for a fresh scan so the inventory reflects the moves.
  request_scan(true);
}

json Duplicates::operations() const {
  std::lock_guard lock(mutex_);
  json list = json::array();
  // Ids are zero-padded, so reverse key order lists the newest first. At most 50 are returned, and
  // retirement drafts not yet confirmed are skipped.
  for (auto it = operations_.rbegin(); it != operations_.rend() && list.size() < 50; ++it)
    if (it->second["state"] != "draft") list.push_back(it->second);
  return {{"operations", list}};
}

json Duplicates::recovery_copies(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = operations_.find(id);
  if (it == operations_.end()) throw ApiError{404, "No operation with the id “" + id + "”."};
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
  // Restore applies only to a finished removal or retirement, a failed one included since it may
  // have moved some copies, and only to copies still in recovery.
  if (!body["id"].is_string()) throw ApiError{400, "Send {id} of the operation to restore."};
  const std::string of = body["id"];
  std::lock_guard lock(mutex_);
  auto it = operations_.find(of);
  if (it == operations_.end()) throw ApiError{404, "No operation with the id “" + of + "”."};
  const json& source = it->second;
  if (source["kind"] == "restore" || !is_final(source["state"]))
    throw ApiError{409, "Only a finished removal or retirement can be restored."};
  json selected = json::array();
  for (auto& c : source["copies"])
    if (c["state"] == "in recovery") selected.push_back(c["fileId"]);
  if (selected.empty())
    throw ApiError{409, "None of this operation's copies is in recovery any more."};
  // Refused while a queued or applying purge lists any file of this operation, so a file cannot be
  // restored and deleted at once.
  for (auto& [job_id, job] : purges_)
    if (job["state"] == "queued" || job["state"] == "applying")
      for (auto& f : job["details"]["files"])
        if (f["operation"] == of) throw ApiError{409, "A purge of these copies is running."};
  // The restore op starts with no copies; run_restore fills it with one line per copy it tried.
  json op = add_operation("restore", {{"selected", selected}, {"of", of}}, user, json::array());
  const std::string id = op["id"];
  enqueue([this, id] { run_restore(id); });
  return op;
}

// Works on a copy of the source op taken under the lock. Each copy in recovery is checked against
// its recorded checksum, then moved back without overwriting, and restored copies go back into the
// inventory through remember. The op always ends completed, with an error giving how many copies
// stayed behind.
void Duplicates::run_restore(const std::string& id) {
  json op = begin("operations", id), source;
  {
    std::lock_guard lock(mutex_);
    source = operations_.at(op["details"]["of"].get<std::string>());
  }
  int kept_back = 0;
  json restored = json::array();
  for (auto& c : source["copies"]) {
    if (c["state"] != "in recovery") continue;
    json line = {{"fileId", c["fileId"]}, {"path", c["path"]}, {"recoveryPath", c["recoveryPath"]}};
    auto sum = sha256_file(disk_of(c["recoveryPath"]));
    if (!sum || *sum != c["sha256"]) {
      line["state"] = "not restored";
      line["note"] = "The recovery copy no longer matches its checksum.";
      ++kept_back;
    } else if (auto moved = move_without_overwrite(disk_of(c["recoveryPath"]), disk_of(c["path"]));
               !moved) {
      line["state"] = "not restored";
      line["note"] = "A file exists at the original path; it was not overwritten.";
      ++kept_back;
    } else {
      line["state"] = "restored";
      c["state"] = "restored";
      c["restoredBy"] = id;
      if (c["assetId"].is_string()) store_.set_file_recovery(c["fileId"], std::nullopt);
      Entry back;
      back.path = c["path"];
      back.disk = disk_of(back.path);
      back.file_id = c["fileId"];
      back.asset_id = c["assetId"].is_string() ? c["assetId"].get<std::string>() : "";
      back.size = c["bytes"];
      back.sha256 = c["sha256"];
      remember(std::move(back));
    }
    restored.push_back(line);
  }
  std::lock_guard lock(mutex_);
  // The source op is written back whole. Copies that could not be restored stay in recovery, so a
  // later restore of the same op tries them again.
  operations_[source["id"]] = source;
  save("operations", source["id"], source);
  op["copies"] = restored;
  op["state"] = "completed";
  op["error"] = kept_back == 0 ? json()
                               : json(std::to_string(kept_back) +
                                      (kept_back == 1 ? " copy stays" : " copies stay") +
                                      " in recovery: see each file's note.");
  operations_[id] = op;
  save("operations", id, op);
  // Wakes the scanner so the inventory catches up with the moves.
  scan_wanted_ = true;
  scan_cv_.notify_all();
}

// --- Retiring a variant ------------------------------------------------------------------------

json Duplicates::retire_preview(json body, const User& user) {
  // Builds a draft plan for retiring one picture of a compared pair; no file moves here.
  const std::string a = body.value("a", ""), b = body.value("b", "");
  const std::string side = body.value("side", "");
  if (a.empty() || b.empty() || (side != "left" && side != "right"))
    throw ApiError{400, "Send {a, b, signatureA, signatureB, side: \"left\" or \"right\"}."};
  // Read before taking mutex_, so the catalog lookup happens outside the lock.
  std::vector<CatalogFile> files = store_.catalog_files();
  std::lock_guard lock(mutex_);
  const Signature *sa = nullptr, *sb = nullptr;
  for (auto& s : signatures_) {
    if (s.asset_id == a) sa = &s;
    if (s.asset_id == b) sb = &s;
  }
  if (!sa || !sb) throw ApiError{404, "These records have no compared pictures."};
  // The client sends the signatures it was shown; if either differs now, the comparison it judged
  // is out of date.
  if (hash_hex(sa->dhash) != body.value("signatureA", "") ||
      hash_hex(sb->dhash) != body.value("signatureB", ""))
    throw ApiError{
        409, "These pictures changed since the comparison was shown. Refresh and look again."};
  // Finds the catalog file and the inventory entry of a signature's file, and throws 409 when
  // either is gone.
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
    throw ApiError{409, "A file of this pair is no longer in place. Refresh the list."};
  };
  // side names the picture to retire: "left" retires a and keeps b.
  const bool left = side == "left";
  json selected = describe(left ? *sa : *sb, "Move to recoverable storage");
  json keeper = describe(left ? *sb : *sa, "Retain in its working folder");
  // Kind retire makes add_operation store the op as a draft, which operations() hides until it is
  // confirmed.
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

// Turns a draft plan into queued work, once only: a second confirmation of the same plan gets 409.
// The confirming user replaces the actor who prepared the plan.
json Duplicates::retire(json body, const User& user) {
  if (!body["id"].is_string()) throw ApiError{400, "Send {id, acknowledgeDistinct: true}."};
  if (body.value("acknowledgeDistinct", false) != true)
    throw ApiError{400,
                   "Confirm that you checked the source files and chose this variant to retire."};
  std::lock_guard lock(mutex_);
  auto it = operations_.find(body["id"].get<std::string>());
  if (it == operations_.end() || it->second["kind"] != "retire")
    throw ApiError{404, "No retirement plan with this id."};
  if (it->second["state"] != "draft")
    throw ApiError{409, "This plan was already used. Prepare the retirement again."};
  it->second["state"] = "queued";
  it->second["actor"] = user.name;
  save("operations", it->first, it->second);
  const std::string id = it->first;
  enqueue([this, id] { run_retire(id); });
  return it->second;
}

// Both the picture to retire and the kept one must still match the checksums from the plan. If
// either changed, nothing is moved and the op fails.
void Duplicates::run_retire(const std::string& id) {
  json op = begin("operations", id);
  const json plan = op["details"]["plan"];
  std::string error;
  for (const char* part : {"selected", "keeper"}) {
    auto sum = sha256_file(disk_of(plan[part]["path"]));
    if (!sum || *sum != plan[part]["sha256"])
      error = "The checksum of " + plan[part]["path"].get<std::string>() +
              " changed since the plan was made; nothing was moved.";
  }
  if (error.empty()) {
    // Uses the same recovery layout as run_remove: the path after "/share/Art", placed under a
    // folder named for the op.
    const json& s = plan["selected"];
    const std::string recovery =
        "/share/Art/.recovery/" + id + s["path"].get<std::string>().substr(10);
    if (auto moved = move_without_overwrite(disk_of(s["path"]), disk_of(recovery)); !moved) {
      error = moved.error();
    } else {
      // The kept picture's path and hash are stored with the copy. Because no byte-identical copy
      // exists, a later purge verifies that kept file before deleting this one.
      op["copies"] = json::array({{{"fileId", s["fileId"]},
                                   {"assetId", s["assetId"]},
                                   {"path", s["path"]},
                                   {"recoveryPath", recovery},
                                   {"sha256", s["sha256"]},
                                   {"bytes", s["bytes"]},
                                   {"uniqueVariant", true},
                                   {"protectedPath", plan["keeper"]["path"]},
                                   {"protectedHash", plan["keeper"]["sha256"]},
                                   {"state", "in recovery"},
                                   {"movedAt", now_iso()},
                                   {"movedAtSeconds", now_seconds()}}});
      store_.set_file_recovery(s["fileId"], recovery);
      forget(s["path"]);
    }
  }
  std::lock_guard lock(mutex_);
  op["state"] = error.empty() ? "completed" : "failed";
  op["error"] = error.empty() ? json() : json(error);
  operations_[id] = op;
  save("operations", id, op);
  scan_wanted_ = true;
  scan_cv_.notify_all();
}

// --- Permanent purge ---------------------------------------------------------------------------

json Duplicates::purge_overview() const {
  // Lists every copy still in recovery from removals and retirements, plus the 20 newest purges.
  // Each file id joins the op id and the copy's index, such as "op-000004:1", which purge_apply
  // and run_purge split again.
  std::lock_guard lock(mutex_);
  const std::int64_t now = now_seconds();
  json files = json::array();
  for (auto& [op_id, op] : operations_) {
    if (op["kind"] == "restore") continue;
    for (std::size_t i = 0; i < op["copies"].size(); ++i) {
      const json& c = op["copies"][i];
      if (c["state"] != "in recovery") continue;
      // Days are whole days by integer division: 86399 seconds gives 0 and 172800 gives 2. A copy
      // without movedAtSeconds counts as 0 days.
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
  for (auto it = purges_.rbegin(); it != purges_.rend() && history.size() < 20; ++it)
    history.push_back(it->second);
  return {{"defaultRetentionDays", kDefaultRetentionDays}, {"files", files}, {"history", history}};
}

// Builds a draft purge from the chosen recovery files. The whole request is refused if any file is
// unknown, too young or without a verifiable original; nothing is deleted here.
json Duplicates::purge_preview(json body, const User& user) {
  if (!body["ids"].is_array() || body["ids"].empty() || body["ids"].size() > 500 ||
      !body["retentionDays"].is_number_integer())
    throw ApiError{400, "Send {ids: [1 to 500 recovery files], retentionDays}."};
  const int days = body["retentionDays"];
  if (days < 1 || days > 365) throw ApiError{400, "Minimum days in recovery is from 1 to 365."};
  // purge_overview takes mutex_ itself, so it is called before this function locks.
  json overview = purge_overview();
  std::lock_guard lock(mutex_);
  json files = json::array(), keepers = json::array();
  std::set<std::string> seen, kept_paths;
  int too_young = 0;
  for (auto& id : body["ids"]) {
    if (!id.is_string() || !seen.insert(id.get<std::string>()).second)
      throw ApiError{400, "Recovery file ids are texts, each named once."};
    auto f = std::find_if(overview["files"].begin(), overview["files"].end(),
                          [&](const json& x) { return x["id"] == id; });
    if (f == overview["files"].end())
      throw ApiError{409, "A chosen file is no longer in recovery. Refresh the list."};
    // Too-young files are counted rather than rejected one by one, so the error below can give
    // their number.
    if ((*f)["days"].get<int>() < days) {
      ++too_young;
      continue;
    }
    json keeper_list = json::array();
    // A unique variant has no identical copy, so its only keeper is the protected path, with the
    // hash that run_retire stored on the op's single copy.
    if ((*f)["uniqueVariant"] == true) {
      keeper_list.push_back(
          {{"path", (*f)["protectedPath"]}, {"hash", nullptr}, {"protected", true}});
      for (auto& [op_id, op] : operations_)
        if (op_id == (*f)["operation"]) keeper_list[0]["hash"] = op["copies"][0]["protectedHash"];
    } else {
      // Otherwise every inventory path with the same bytes counts as a keeper, and one verified
      // keeper is enough for the purge to go ahead.
      for (auto& e : inventory_)
        if (e.sha256 == (*f)["hash"]) keeper_list.push_back({{"path", e.path}, {"hash", e.sha256}});
      if (keeper_list.empty())
        throw ApiError{409, "No retained original holds the bytes of " +
                                (*f)["path"].get<std::string>() +
                                " any more; it cannot be purged."};
    }
    // The combined keeper list names each path once, even when several files share it.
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
    throw ApiError{409, std::to_string(too_young) +
                            (too_young == 1 ? " chosen file has" : " chosen files have") +
                            " been in recovery for fewer than " + std::to_string(days) +
                            (days == 1 ? " day." : " days.")};
  const std::string id = next_id("purge");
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
  // Stored as a draft; only purge_apply moves it on, after the typed confirmation.
  purges_[id] = job;
  save("purges", id, job);
  return job;
}

// Checks both acknowledgements and the exact phrase, then checks again that every listed copy is
// still in recovery before queueing. A purge that is no longer a draft cannot be started twice.
json Duplicates::purge_apply(json body, const User& user) {
  if (!body["id"].is_string()) throw ApiError{400, "Send {id, confirmation, backupReviewed}."};
  std::lock_guard lock(mutex_);
  auto it = purges_.find(body["id"].get<std::string>());
  if (it == purges_.end()) throw ApiError{404, "No purge with this id."};
  json& job = it->second;
  if (job["state"] != "draft")
    throw ApiError{409, "This purge was already started. Preview a new one for other files."};
  if (body.value("backupReviewed", false) != true)
    throw ApiError{
        400, "Confirm that you reviewed independent backups and the retained/protected originals."};
  const std::string phrase = purge_phrase(job["details"]["files"].size());
  if (!body["confirmation"].is_string() || body["confirmation"] != phrase)
    throw ApiError{400, "Type “" + phrase + "” exactly to confirm."};
  // The preview is stale when any of its files left recovery since.
  for (auto& f : job["details"]["files"]) {
    const std::string qid = f["quarantineId"];
    // Op ids contain no colon, so the first colon separates the op id from the copy index:
    // "op-000004:1" gives op-000004 and index 1.
    const std::string op_id = qid.substr(0, qid.find(':'));
    const std::size_t index = std::stoul(qid.substr(qid.find(':') + 1));
    auto op = operations_.find(op_id);
    if (op == operations_.end() || index >= op->second["copies"].size() ||
        op->second["copies"][index]["state"] != "in recovery")
      throw ApiError{409, "Files of this purge changed since it was previewed (" +
                              f["path"].get<std::string>() + "). Preview it again."};
  }
  job["state"] = "queued";
  job["confirmedBy"] = user.name;
  save("purges", it->first, job);
  const std::string id = it->first;
  enqueue([this, id] { run_purge(id); });
  return job;
}

// Handles each file on its own. A missing file is counted as uncertain, a changed one is kept, and
// a file is deleted only when at least one keeper still matches its recorded hash. The source
// copy's state is saved after each file, so progress holds if the server stops mid-job. The purge
// itself always ends completed.
void Duplicates::run_purge(const std::string& id) {
  json job = begin("purges", id);
  int deleted = 0, uncertain = 0, kept = 0;
  for (auto& f : job["details"]["files"]) {
    const fs::path file = disk_of(f["recoveryPath"]);
    std::error_code ec;
    if (!fs::exists(file, ec)) {
      // Gone without this purge deleting it: nothing here says what happened to it.
      f["result"] = "missing";
      ++uncertain;
    } else if (auto sum = sha256_file(file); !sum || *sum != f["hash"]) {
      f["result"] = "kept";
      f["note"] = "Its checksum changed; it was not deleted.";
      ++kept;
    } else {
      bool original = false;
      for (auto& k : f["keepers"])
        if (auto ks = sha256_file(disk_of(k["path"])); ks && *ks == k["hash"]) original = true;
      if (!original) {
        f["result"] = "kept";
        f["note"] = f["uniqueVariant"] == true
                        ? "The protected master could not be verified; it was not deleted."
                        : "No retained original could be verified; it was not deleted.";
        ++kept;
      } else if (!fs::remove(file, ec) || ec) {
        f["result"] = "kept";
        f["note"] = "Cannot delete it: " + os_error_text(ec);
        ++kept;
      } else {
        f["result"] = "purged";
        ++deleted;
      }
    }
    std::lock_guard lock(mutex_);
    const std::string qid = f["quarantineId"];
    auto& op = operations_.at(qid.substr(0, qid.find(':')));
    auto& copy = op["copies"][std::stoul(qid.substr(qid.find(':') + 1))];
    // Kept files stay in recovery, so they can be restored or purged again later.
    if (f["result"] != "kept") {
      copy["state"] = f["result"] == "purged" ? "purged" : "missing";
      copy["purgedBy"] = id;
      save("operations", op["id"], op);
    }
  }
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
  if (it == purges_.end()) throw ApiError{404, "No purge with the id “" + id + "”."};
  return it->second;
}

// Test hook that makes every copy in recovery look older by pushing movedAtSeconds back; days 30
// subtracts 2592000 seconds. Any other path returns nullopt so other handlers can try it.
std::optional<json> Duplicates::control(const std::string& path, const json& body) {
  if (path != "/__control/recovery-age") return std::nullopt;
  const int days = body.value("days", 0);
  if (days < 0 || days > 3650) throw ApiError{400, "Send {\"days\": 0 to 3650}."};
  std::lock_guard lock(mutex_);
  int aged = 0;
  for (auto& [id, op] : operations_)
    for (auto& c : op["copies"])
      if (c["state"] == "in recovery" && c.contains("movedAtSeconds")) {
        c["movedAtSeconds"] = c["movedAtSeconds"].get<std::int64_t>() - std::int64_t(days) * 86400;
        // Saved once per aged copy, so an op with two copies in recovery is written twice.
        save("operations", id, op);
        ++aged;
      }
  return json{{"ok", true}, {"aged", aged}};
}

}  // namespace zavo::vaultsim
