// Bringing real files into the catalog: each becomes a new record with one revision and one
// main file, unclassified and unreviewed, ready to be described in its image record.
#include <cstdio>

#include "catalog/schema.h"
#include "catalog/store.h"

namespace zavo::vaultsim {

namespace {

// Uses the name without its extension, with underscores and hyphens turned into spaces:
// "forest_map-02.png" becomes "forest map 02". An empty stem falls back to the whole file name.
std::string file_title(const std::filesystem::path& path) {
  std::string stem = path.stem().string();
  for (auto& c : stem)
    if (c == '_' || c == '-') c = ' ';
  return stem.empty() ? path.filename().string() : stem;
}

// The loop first sets every multi-value field to an empty array, "kind" among them; the next line
// then replaces kind with the single text "Unclassified". `day` is the first ten characters of the
// file's mtime. Each choice field takes the first entry of its list. The revision id derives from
// the asset id, so "ast-000042" gets "ast-000042-r1".
json new_record_doc(const IngestFile& file, const std::string& asset_id,
                    const std::string& file_id) {
  const std::string day = file.mtime.substr(0, 10);
  json m = json::object();
  for (auto field : kMultiFields) m[std::string(field)] = json::array();
  m["kind"] = "Unclassified";
  m["title"] = file_title(file.path);
  m["status"] = "Unreviewed";
  m["completion"] = nullptr;
  m["creationOrigin"] = "";
  m["created"] = day;
  m["milestone"] = "";
  m["milestoneRelation"] = "";
  m["applicability"] = kApplicability.front();
  m["quality"] = kQualities.front();
  m["performance"] = kPerformances.front();
  m["evidence"] = "";
  m["notes"] = "";
  m["subjects"] = json::array();
  m["sceneSummary"] = "";
  m["visualThemes"] = json::array();
  m["reviewedFields"] = json::array();
  const std::string revision = asset_id + "-r1";
  json files = json::array({{{"id", file_id},
                             {"path", file.path},
                             {"quarantinePath", nullptr},
                             {"format", file.format},
                             {"role", "Main"},
                             {"revision_id", revision},
                             {"bytes", file.bytes},
                             {"mtime", file.mtime},
                             {"width", file.width},
                             {"height", file.height},
                             {"layered", file.format == "PSD" || file.format == "PSB"},
                             {"generation", 1}}});
  json revisions = json::array(
      {{{"id", revision}, {"label", "v1"}, {"created", day}, {"note", "Brought in from folders"}}});
  return {{"metadata", m},          {"files", files},
          {"revisions", revisions}, {"suggestions", json::array()},
          {"sourceState", nullptr}, {"demo", false},
          {"source", "Studio NAS"}};
}

}  // namespace

// Returns one id per input, in input order. A path already named by any file of any record reuses
// that record. A path repeated within the request is stored once. Example: with none known, [a, b,
// a] gives ["", "", "=0"] and fresh [0, 1]; after the inserts the third entry resolves to the
// first's id.
std::vector<std::string> Store::ingest(const std::vector<IngestFile>& files) {
  std::unique_lock lock(mutex_);
  std::vector<std::string> ids(files.size());
  std::vector<std::size_t> fresh;  // indexes into `files` that need a new record
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Scans every file of every record for each input, so the cost grows with the catalog's size
    // times the request's length.
    for (auto& a : assets_) {
      for (auto& f : a.doc["files"])
        if (f.value("path", "") == files[i].path) ids[i] = a.id;
      if (!ids[i].empty()) break;
    }
    // The same file twice in one request is one record.
    for (std::size_t j = 0; ids[i].empty() && j < i; ++j)
      if (files[j].path == files[i].path) ids[i] = "=" + std::to_string(j);
    if (ids[i].empty()) fresh.push_back(i);
  }

  std::vector<IndexedAsset> added;
  std::vector<FileInfo> added_files;
  if (!fresh.empty()) {
    // Every insert shares one transaction. If any statement throws, the Transaction destructor
    // rolls back. The in-memory lists are only changed after commit, so they never hold a record
    // the database lacks.
    std::lock_guard db_lock(db_mutex_);
    Transaction tx(*db_);
    // New rowids continue from the largest existing one: with 41 as the largest, the first new
    // record is rowid 42, id "ast-000042", main file "f-42-1".
    auto last = db_->prepare("SELECT coalesce(max(rowid), 0) FROM assets");
    last.step();
    std::int64_t rowid = last.int_at(0);
    for (std::size_t i : fresh) {
      const IngestFile& file = files[i];
      ++rowid;
      char id_text[32];
      std::snprintf(id_text, sizeof id_text, "ast-%06lld", static_cast<long long>(rowid));
      const std::string id = id_text, file_id = "f-" + std::to_string(rowid) + "-1";
      json doc = new_record_doc(file, id, file_id);
      db_->prepare("INSERT INTO assets(rowid, id, version, doc) VALUES(?, ?, 1, ?)")
          .bind(1, rowid)
          .bind(2, id)
          .bind(3, doc.dump())
          .run();
      // The search and meaning rows use the record's rowid, so they join back to it.
      SearchText text = search_text(doc);
      db_->prepare("INSERT INTO asset_text(rowid, title, body, suggested) VALUES(?, ?, ?, ?)")
          .bind(1, rowid)
          .bind(2, text.title)
          .bind(3, text.body)
          .bind(4, text.suggested)
          .run();
      db_->prepare("INSERT INTO asset_meaning(rowid, summary, themes) VALUES(?, ?, ?)")
          .bind(1, rowid)
          .bind(2, text.summary)
          .bind(3, text.themes)
          .run();
      // Style -1 marks a real file: previews read it and never make one in its place.
      db_->prepare(
             "INSERT INTO files(id, asset_id, path, format, width, height, style, seed, title, "
             "missing) VALUES(?, ?, ?, ?, ?, ?, -1, 0, ?, 0)")
          .bind(1, file_id)
          .bind(2, id)
          .bind(3, file.path)
          .bind(4, file.format)
          .bind(5, std::int64_t(file.width))
          .bind(6, std::int64_t(file.height))
          .bind(7, doc["metadata"]["title"].get<std::string>())
          .run();
      IndexedAsset a;
      a.rowid = rowid;
      a.id = id;
      a.doc = std::move(doc);
      added.push_back(std::move(a));
      FileInfo info;
      info.id = file_id;
      info.asset_id = id;
      info.recipe = {file.disk,
                     file.format,
                     file.width,
                     file.height,
                     PictureStyle::landscape,
                     0,
                     added.back().doc["metadata"]["title"].get<std::string>()};
      info.external = true;
      added_files.push_back(std::move(info));
      ids[i] = id;
    }
    tx.commit();
  }
  // Each record's position is taken as assets_.size() before its push_back, so by_id_ and
  // by_rowid_ point at where it lands.
  for (auto& a : added) {
    index(a);
    by_id_[a.id] = assets_.size();
    by_rowid_[a.rowid] = assets_.size();
    assets_.push_back(std::move(a));
  }
  for (auto& f : added_files) files_.emplace(f.id, std::move(f));
  // The sort orders are rebuilt only when a record was added.
  if (!added.empty()) rebuild_orders();
  // Replaces each "=j" placeholder with the id now held at index j.
  for (auto& id : ids)
    if (id.rfind('=', 0) == 0) id = ids[std::stoul(id.substr(1))];
  return ids;
}

}  // namespace zavo::vaultsim
