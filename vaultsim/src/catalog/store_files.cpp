// The catalog's side of duplicate review: the files of every record, files moved into recovery
// and back, and reconnecting a missing record to an identical copy.
#include "catalog/schema.h"
#include "catalog/store.h"

namespace zavo::vaultsim {

// Walks the mirror under a shared lock, one entry per file listed in a record's doc, so a record
// with two files gives two entries sharing its title, artists and version.
std::vector<CatalogFile> Store::catalog_files() const {
  std::shared_lock lock(mutex_);
  std::vector<CatalogFile> list;
  for (auto& a : assets_) {
    const json& m = a.doc["metadata"];
    // The first revision entry is treated as the newest; with no revisions this is "", so a file
    // without a revision_id then counts as current.
    const std::string newest =
        a.doc["revisions"].empty() ? "" : a.doc["revisions"][0]["id"].get<std::string>();
    std::string revision_label;
    for (auto& f : a.doc["files"]) {
      auto it = files_.find(f["id"].get<std::string>());
      // A file entry with no FileInfo in files_ is left out of the list.
      if (it == files_.end()) continue;
      CatalogFile c;
      c.file_id = it->first;
      c.asset_id = a.id;
      c.path = f.value("path", "");
      c.format = f.value("format", "");
      c.role = f.value("role", "");
      c.revision = f.value("revision_id", "");
      // The revision id is swapped for that revision's label when one matches; with no match or no
      // label the id stays.
      for (auto& r : a.doc["revisions"])
        if (r["id"] == c.revision) c.revision = r.value("label", c.revision);
      c.title = m.value("title", "");
      c.source_state = a.doc["sourceState"].is_object() ? a.doc["sourceState"].value("state", "")
                                                        : std::string();
      c.disk_path = it->second.recipe.disk_path;
      c.version = a.version;
      c.bytes = f.value("bytes", std::int64_t(0));
      c.layered = f.value("layered", false);
      c.missing = it->second.missing;
      c.current = f.value("revision_id", "") == newest;
      c.picture = c.file_id == a.thumb_file;
      c.artists = m.value("artists", json::array());
      c.favorited_by = m.value("favoritedBy", json::array());
      list.push_back(std::move(c));
    }
  }
  return list;
}

// Only db_mutex_ is taken, so this can run without the mirror lock, but not while the same thread
// already holds db_mutex_.
std::string Store::read_meta(const std::string& key) const {
  std::lock_guard db_lock(db_mutex_);
  auto q = db_->prepare("SELECT value FROM meta WHERE key = ?");
  q.bind(1, key);
  return q.step() ? q.text_at(0) : std::string();
}

void Store::set_file_recovery(const std::string& file_id,
                              const std::optional<std::string>& recovery_path) {
  // The mirror lock comes before db_mutex_, the order the store keeps whenever both are held.
  std::unique_lock lock(mutex_);
  auto it = files_.find(file_id);
  // An unknown file id changes nothing and reports nothing.
  if (it == files_.end()) return;
  auto& a = assets_[by_id_.at(it->second.asset_id)];
  it->second.missing = recovery_path.has_value();
  for (auto& f : a.doc["files"])
    if (f["id"] == file_id) f["quarantinePath"] = recovery_path ? json(*recovery_path) : json();
  // The record shows the file's place as a fact, not an edit: its version stays.
  const std::string newest =
      a.doc["revisions"].empty() ? "" : a.doc["revisions"][0]["id"].get<std::string>();
  // Only the Main file of the newest revision decides the record's sourceState; any other file
  // just gets its quarantinePath set or cleared.
  bool main_file = false;
  for (auto& f : a.doc["files"])
    main_file |= f["id"] == file_id && f["revision_id"] == newest && f["role"] == "Main";
  const bool marked =
      a.doc["sourceState"].is_object() && a.doc["sourceState"].value("state", "") == "quarantined";
  // Coming back clears sourceState only when it says "quarantined", so a "missing" state set
  // elsewhere is kept.
  if (main_file && recovery_path)
    a.doc["sourceState"] = {{"state", "quarantined"}};
  else if (main_file && marked)
    a.doc["sourceState"] = nullptr;
  // The doc is written directly rather than through write_asset, so no snapshot or audit entry is
  // made.
  std::lock_guard db_lock(db_mutex_);
  Transaction tx(*db_);
  db_->prepare("UPDATE assets SET doc = ? WHERE rowid = ?")
      .bind(1, a.doc.dump())
      .bind(2, a.rowid)
      .run();
  db_->prepare("UPDATE files SET missing = ? WHERE id = ?")
      .bind(1, std::int64_t(recovery_path ? 1 : 0))
      .bind(2, file_id)
      .run();
  tx.commit();
}

// Under the exclusive mirror lock, moves the copy's main file onto the kept record's missing main
// file, then deletes the copy record with its files and stars, all in one transaction.
json Store::relink(const std::string& from, const std::string& to, std::int64_t from_version,
                   std::int64_t to_version, const User& user) {
  std::unique_lock lock(mutex_);
  if (from == to) refuse(Refusal::invalid, "A record cannot be reconnected to itself.");
  // require_asset answers const records; the exclusive lock held here is what permits changing
  // them.
  auto& copy = const_cast<IndexedAsset&>(require_asset(from));
  auto& kept = const_cast<IndexedAsset&>(require_asset(to));
  // Versions are checked before the version-1 rule, so a stale list gets the message naming the
  // current versions.
  if (copy.version != from_version || kept.version != to_version)
    refuse(Refusal::conflict,
           "One of these records changed since the list was shown (now versions " +
               std::to_string(copy.version) + " and " + std::to_string(kept.version) +
               "). Refresh and try again.");
  if (copy.version != 1)
    refuse(Refusal::conflict, "Only an unedited copy record (version 1) can give up its file.");
  if (!kept.doc["sourceState"].is_object() ||
      kept.doc["sourceState"].value("state", "") != "missing")
    refuse(Refusal::conflict, "The record to retain is no longer missing its source.");

  // The copy's file: its newest main file. The kept record's missing file: its newest main file.
  auto main_of = [](const IndexedAsset& a) -> json* {
    const json& revisions = a.doc["revisions"];
    std::string newest = revisions.empty() ? "" : revisions[0]["id"].get<std::string>();
    for (auto& f : const_cast<json&>(a.doc["files"]))
      if (f["revision_id"] == newest && f["role"] == "Main") return &f;
    return nullptr;
  };
  json* source = main_of(copy);
  json* gone = main_of(kept);
  if (!source || !gone) refuse(Refusal::conflict, "One of these records has no main file.");
  FileInfo& source_info = files_.at((*source)["id"].get<std::string>());
  FileInfo& gone_info = files_.at((*gone)["id"].get<std::string>());
  if (source_info.missing) refuse(Refusal::conflict, "The copy's file is no longer in place.");

  // Edits go into a copy of the doc so the mirror stays as it was if the transaction fails.
  json doc = kept.doc;
  json* target = main_of(kept);
  const json before = {{"path", (*gone)["path"]}, {"sourceState", kept.doc["sourceState"]}};
  // The kept record now points at the copy's file under its own file id.
  for (auto& f : doc["files"])
    if (f["id"] == (*target)["id"]) {
      // Only keys the source file has are copied; any other key keeps the kept record's old value.
      for (const char* key : {"path", "format", "bytes", "mtime", "width", "height", "layered"})
        if (source->contains(key)) f[key] = (*source)[key];
      f["quarantinePath"] = nullptr;
      // A file entry with no generation counts as 1, so it becomes 2.
      f["generation"] = f.value("generation", 1) + 1;
    }
  doc["sourceState"] = nullptr;
  const json after = {{"path", (*source)["path"]}, {"sourceState", nullptr}, {"from", from}};
  // The new FileInfo takes the copy's recipe but keeps the kept file's id, and its generation is
  // one above the kept file's, e.g. 3 becomes 4.
  FileInfo moved = source_info;
  moved.id = gone_info.id;
  moved.asset_id = kept.id;
  moved.generation = gone_info.generation + 1;
  moved.missing = false;
  {
    std::lock_guard db_lock(db_mutex_);
    Transaction tx(*db_);
    write_asset(kept, doc, before, after, user.name, "relink");
    db_->prepare(
           "UPDATE files SET path = ?, format = ?, width = ?, height = ?, style = ?, seed = ?, "
           "title = ?, generation = ?, missing = 0 WHERE id = ?")
        .bind(1, (*source)["path"].get<std::string>())
        .bind(2, moved.recipe.format)
        .bind(3, std::int64_t(moved.recipe.width))
        .bind(4, std::int64_t(moved.recipe.height))
        .bind(5, std::int64_t(static_cast<int>(moved.recipe.style)))
        .bind(6, static_cast<std::int64_t>(moved.recipe.seed))
        .bind(7, moved.recipe.title)
        .bind(8, moved.generation)
        .bind(9, moved.id)
        .run();
    // The copy's rows go by asset id; its text and meaning rows go by rowid.
    for (const char* sql :
         {"DELETE FROM assets WHERE id = ?", "DELETE FROM files WHERE asset_id = ?",
          "DELETE FROM stars WHERE asset_id = ?"})
      db_->prepare(sql).bind(1, from).run();
    db_->prepare("DELETE FROM asset_text WHERE rowid = ?").bind(1, copy.rowid).run();
    db_->prepare("DELETE FROM asset_meaning WHERE rowid = ?").bind(1, copy.rowid).run();
    tx.commit();
  }
  // The mirror changes only once the commit has succeeded.
  kept.doc = std::move(doc);
  kept.version += 1;
  gone_info = moved;
  // Every file of the copy leaves files_, not just its main file.
  for (auto& f : copy.doc["files"]) files_.erase(f["id"].get<std::string>());
  for (auto& [user_id, starred] : stars_) starred.erase(from);

  // The copy record leaves the mirror; positions after it shift down by one.
  const std::string kept_id = kept.id;
  // Erasing shifts the later records down by one and invalidates the references `kept` and `copy`,
  // so both maps are rebuilt and the kept record is looked up again by its saved id.
  assets_.erase(assets_.begin() + static_cast<std::ptrdiff_t>(by_id_.at(from)));
  by_id_.clear();
  by_rowid_.clear();
  for (std::size_t i = 0; i < assets_.size(); ++i) {
    by_id_[assets_[i].id] = i;
    by_rowid_[assets_[i].rowid] = i;
  }
  auto& retained = assets_[by_id_.at(kept_id)];
  // Its filter and sort keys are derived again from the new doc, and the sort orders are rebuilt
  // because positions have shifted.
  index(retained);
  rebuild_orders();
  return {{"asset", asset_json(retained, user, "")}};
}

}  // namespace zavo::vaultsim
