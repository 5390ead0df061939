// Vocabulary and saved-search administration. A rename keeps the term's id and turns the old name
// into an alias; a merge folds a term into another of the same field. Both rewrite every record
// that names the term, each with an audit entry, after a snapshot of the catalog; the change
// remembers each record's values before and after so that it can be undone as long as no later
// edit changed them again.
#include <algorithm>

#include "base/body.h"
#include "catalog/store.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;

namespace {

// Only this many snapshot files whose names contain "-vocabulary" stay in the snapshot folder
// after each vocabulary change; the older ones are deleted.
constexpr std::size_t kSnapshotsKept = 10;
// Caps the rows vocabulary_history returns, newest first.
constexpr int kHistoryShown = 50;

// Refuses unless `key` holds a string that is non-empty after trimming; the `max` limit is checked
// against the trimmed text's size().
std::string text_member(const json& body, const char* key, std::size_t max, const char* label) {
  if (!body.contains(key) || !body[key].is_string())
    refuse(Refusal::invalid, std::string("“") + key + "” must be text.");
  std::string text = trimmed(body[key].get<std::string>());
  if (text.empty()) refuse(Refusal::invalid, std::string(label) + " is required.");
  if (text.size() > max)
    refuse(Refusal::invalid,
           std::string(label) + " is too long (at most " + std::to_string(max) + " characters).");
  return text;
}

json term_json(const std::string& id, const std::string& field, const std::string& name,
               const std::vector<std::string>& aliases, const std::string& definition) {
  return {{"id", id},
          {"field", field},
          {"name", name},
          {"aliases", aliases},
          {"definition", definition}};
}

// Adds `alias` unless the name or an alias already says it.
void add_alias(std::vector<std::string>& aliases, const std::string& name,
               const std::string& alias) {
  // Comparison goes through text_key on both sides, so an alias that text_key equates with the
  // name or with an existing alias is dropped rather than duplicated.
  if (text_key(alias) == text_key(name)) return;
  for (auto& a : aliases)
    if (text_key(a) == text_key(alias)) return;
  aliases.push_back(alias);
}

// A record's values of `field` (and, for species, its subjects) with `keys` replaced by `name`.
json replaced_values(const json& metadata, const std::string& field,
                     const std::vector<std::string>& keys, const std::string& name) {
  // `keys` must already be text_key forms; each string value is keyed the same way before it is
  // looked up.
  auto named = [&](const json& v) {
    return v.is_string() &&
           std::find(keys.begin(), keys.end(), text_key(v.get<std::string>())) != keys.end();
  };
  json values = json::object();
  if (metadata.contains(field) && metadata[field].is_array()) {
    const json& list = metadata[field];
    // A field is rewritten only when some entry matches, so the result holds just the fields that
    // change, and an empty object means the record is untouched.
    if (std::any_of(list.begin(), list.end(), named)) {
      json next = json::array();
      for (auto& v : list) {
        // Matched entries become `name`, and any entry whose key equals one already kept is
        // dropped. Merging "Quercus" into "Oak" turns ["Oak", "Quercus"] into ["Oak"].
        json value = named(v) ? json(name) : v;
        bool seen = false;
        for (auto& n : next)
          seen |= n.is_string() && value.is_string() &&
                  text_key(n.get<std::string>()) == text_key(value.get<std::string>());
        if (!seen) next.push_back(value);
      }
      values[field] = next;
    }
  }
  // Subjects are objects that may carry their own "species" string; the whole subjects array is
  // returned whenever any one of them is rewritten.
  if (field == "species" && metadata.contains("subjects") && metadata["subjects"].is_array()) {
    json subjects = metadata["subjects"];
    bool changed = false;
    for (auto& s : subjects)
      if (s.is_object() && s.contains("species") && named(s["species"])) {
        s["species"] = name;
        changed = true;
      }
    if (changed) values["subjects"] = subjects;
  }
  return values;
}

}  // namespace

// The pointer aims into terms_ and stops being valid once terms_ grows or loses elements.
Store::Term* Store::find_term(const std::string& id) {
  for (auto& t : terms_)
    if (t.id == id) return &t;
  return nullptr;
}

std::string Store::meta_value(const std::string& key) const {
  auto st = db_->prepare("SELECT value FROM meta WHERE key = ?");
  st.bind(1, key);
  // A missing key reads as empty text, which callers treat as "not set yet".
  return st.step() ? st.text_at(0) : "";
}

void Store::set_meta(const std::string& key, const std::string& value) {
  db_->prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)")
      .bind(1, key)
      .bind(2, value)
      .run();
}

fs::path Store::snapshot_catalog(const fs::path& dir, const std::string& reason) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    refuse(Refusal::failed, "The catalog snapshot folder cannot be made: " + os_error_text(ec));
  std::string stamp = now_iso();
  // Colons and hyphens are removed from the timestamp so the file name has neither.
  std::erase_if(stamp, [](char c) { return c == ':' || c == '-'; });
  fs::path file;
  // The first try has no suffix, and later tries add "-2", "-3" and so on until a free name is
  // found. A failed existence check counts as a free name.
  for (int n = 1;; ++n) {
    file = dir /
           ("catalog-" + stamp + "-" + reason + (n > 1 ? "-" + std::to_string(n) : "") + ".sqlite");
    if (!fs::exists(file, ec)) break;
  }
  try {
    // SQLite's VACUUM INTO writes a complete copy of the open database into the new file, and a
    // failure there refuses the whole operation.
    db_->prepare("VACUUM INTO ?").bind(1, file.string()).run();
  } catch (const DbError& e) {
    refuse(Refusal::failed, std::string("The catalog snapshot failed: ") + e.what());
  }
  return file;
}

json Store::vocabulary_usage(const std::string& term_id) const {
  std::shared_lock lock(mutex_);
  const Term* term = nullptr;
  for (auto& t : terms_)
    if (t.id == term_id) term = &t;
  if (!term) refuse(Refusal::not_found, "No vocabulary term with the id “" + term_id + "”.");
  // Usage counts every record in which the term's name or any of its aliases appears in the field,
  // or in subjects for species. Only whether replaced_values finds something matters here, not the
  // values it returns.
  std::vector<std::string> keys{text_key(term->name)};
  for (auto& a : term->aliases) keys.push_back(text_key(a));
  int count = 0;
  for (auto& a : assets_)
    count += !replaced_values(a.doc["metadata"], term->field, keys, term->name).empty();
  return {{"id", term->id}, {"field", term->field}, {"name", term->name}, {"count", count}};
}

json Store::vocabulary_change(const json& body, const User& user) {
  only_members(body, {"id", "name", "mergeInto"});
  std::string id = text_member(body, "id", 64, "The term");
  // A "mergeInto" that is present but null counts as a rename.
  const bool merge = body.contains("mergeInto") && !body["mergeInto"].is_null();
  std::string merge_into =
      merge ? text_member(body, "mergeInto", 64, "The term to merge into") : "";
  // A merge never reads "name", so a name sent along with mergeInto is accepted and ignored.
  std::string name = merge ? "" : text_member(body, "name", 150, "The canonical name");

  std::unique_lock lock(mutex_);
  Term* source = find_term(id);
  if (!source) refuse(Refusal::not_found, "No vocabulary term with the id “" + id + "”.");
  Term* target = nullptr;
  if (merge) {
    target = find_term(merge_into);
    if (!target) refuse(Refusal::not_found, "No vocabulary term with the id “" + merge_into + "”.");
    if (target == source) refuse(Refusal::invalid, "A term cannot be merged into itself.");
    if (target->field != source->field)
      refuse(Refusal::invalid,
             "“" + source->name + "” and “" + target->name +
                 "” belong to different fields; only terms of one field can merge.");
  } else {
    // This check is exact, while the clash loop below skips the source itself, so a case-only
    // rename such as "oak" to "Oak" passes when text_key ignores case.
    if (name == source->name)
      refuse(Refusal::invalid, "“" + name + "” is the current name already.");
    // Only terms of the same field are checked; the new name may not equal another term's name or
    // alias under text_key.
    for (auto& t : terms_) {
      if (&t == source || t.field != source->field) continue;
      bool clash = text_key(t.name) == text_key(name);
      for (auto& a : t.aliases) clash |= text_key(a) == text_key(name);
      if (clash)
        refuse(Refusal::conflict, "“" + name + "” is already a name or alias of “" + t.name + "”.");
    }
  }

  // What the terms become.
  const Term source_before = *source;
  // In a merge the result keeps the target's id, name and definition and gains the source's name
  // and aliases as aliases.
  Term after = merge ? *target : *source;
  // A null target marks a rename, and vocabulary_undo tells the two kinds apart by this value.
  const json target_before = merge ? term_json(target->id, target->field, target->name,
                                               target->aliases, target->definition)
                                   : json();
  if (merge) {
    add_alias(after.aliases, after.name, source->name);
    for (auto& a : source->aliases) add_alias(after.aliases, after.name, a);
  } else {
    after.name = name;
    // An alias equal to the new name is removed before the old name is added. add_alias skips an
    // old name that matches the new one, so a case-only rename leaves no alias behind.
    std::erase_if(after.aliases,
                  [&](const std::string& a) { return text_key(a) == text_key(name); });
    add_alias(after.aliases, after.name, source_before.name);
  }

  // Which records change, and how.
  std::vector<std::string> keys{text_key(source_before.name)};
  for (auto& a : source_before.aliases) keys.push_back(text_key(a));
  struct Planned {
    IndexedAsset* asset;
    json doc, before, after;
  };
  std::vector<Planned> plan;
  for (auto& a : assets_) {
    json values = replaced_values(a.doc["metadata"], source_before.field, keys, after.name);
    if (values.empty()) continue;
    // `doc` is a full copy of the record with the new values written in. `before` keeps only the
    // old values of the fields that change, and a field the record lacked is stored as null.
    Planned p{&a, a.doc, json::object(), values};
    for (auto& [field, value] : values.items()) {
      p.before[field] = a.doc["metadata"].value(field, json());
      p.doc["metadata"][field] = value;
    }
    plan.push_back(std::move(p));
  }

  const std::string at = now_iso();
  const std::string kind = merge ? "merge" : "rename";
  const std::string summary = merge
                                  ? "Merged “" + source_before.name + "” into “" + after.name + "”"
                                  : "Renamed “" + source_before.name + "” to “" + after.name + "”";
  json record = {
      {"source", term_json(source_before.id, source_before.field, source_before.name,
                           source_before.aliases, source_before.definition)},
      {"after", term_json(after.id, after.field, after.name, after.aliases, after.definition)},
      {"target", target_before},
      {"assets", json::array()}};
  std::string change_id;
  {
    // The database lock is taken while mutex_ is already held, in the same order as
    // vocabulary_undo and collections_trash use.
    std::lock_guard db_lock(db_mutex_);
    // The snapshot is taken before any write, so it holds the catalog as it was before the change,
    // and its file name is stored with the change row.
    fs::path snapshot = snapshot_catalog(paths_.data_dir / "snapshots", "vocabulary");
    Transaction tx(*db_);
    for (auto& p : plan) {
      write_asset(*p.asset, p.doc, p.before, p.after, user.name, "vocabulary");
      // Each record's before and after values go into the change record; undo later checks these
      // values and restores them.
      record["assets"].push_back({{"id", p.asset->id}, {"before", p.before}, {"after", p.after}});
    }
    // In a merge the source row goes and the target row (after.id) takes the combined aliases. In
    // a rename the same UPDATE only renames the source row.
    if (merge) db_->prepare("DELETE FROM terms WHERE id = ?").bind(1, source_before.id).run();
    db_->prepare("UPDATE terms SET name = ?, aliases = ? WHERE id = ?")
        .bind(1, after.name)
        .bind(2, json(after.aliases).dump())
        .bind(3, after.id)
        .run();
    std::string next = meta_value("next_vocabulary_change");
    // The counter starts at vc-1 when the meta key is missing and is advanced in the same
    // transaction as the change row.
    int number = next.empty() ? 1 : std::stoi(next);
    change_id = "vc-" + std::to_string(number);
    set_meta("next_vocabulary_change", std::to_string(number + 1));
    db_->prepare(
           "INSERT INTO vocabulary_changes(id, at, actor, kind, field, summary, record, "
           "snapshot) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, change_id)
        .bind(2, at)
        .bind(3, user.name)
        .bind(4, kind)
        .bind(5, source_before.field)
        .bind(6, summary)
        .bind(7, record.dump())
        .bind(8, snapshot.filename().string())
        .run();
    tx.commit();
    // Older snapshots of vocabulary changes go; the newest few stay.
    std::vector<fs::path> kept;
    std::error_code ec;
    // Snapshots of undos also contain "-vocabulary" in their names, so they are pruned here too.
    // Names sort by their timestamp, so with 13 matching files indexes 0 to 2 are removed. Errors
    // are ignored because the change is already committed.
    for (auto& e : fs::directory_iterator(paths_.data_dir / "snapshots", ec))
      if (e.path().filename().string().find("-vocabulary") != std::string::npos)
        kept.push_back(e.path());
    std::sort(kept.begin(), kept.end());
    for (std::size_t i = 0; i + kSnapshotsKept < kept.size(); ++i) fs::remove(kept[i], ec);
  }
  // Memory is updated only after the commit, so a refusal or exception before that leaves the
  // in-memory records and terms as they were.
  for (auto& p : plan) {
    p.asset->doc = std::move(p.doc);
    p.asset->version += 1;
    index(*p.asset);
  }
  // Orders are rebuilt only when at least one record changed.
  if (!plan.empty()) rebuild_orders();
  // The target is updated before the source is erased, because erasing from terms_ may move
  // elements and invalidate `target`.
  if (merge) {
    *target = after;
    std::erase_if(terms_, [&](const Term& t) { return t.id == source_before.id; });
  } else {
    *source = after;
  }
  return {{"change",
           {{"id", change_id},
            {"at", at},
            {"actor", user.name},
            {"kind", kind},
            {"field", source_before.field},
            {"summary", summary},
            {"undone_at", nullptr}}},
          {"term", term_json(after.id, after.field, after.name, after.aliases, after.definition)},
          {"affected", plan.size()}};
}

json Store::vocabulary_history() const {
  std::lock_guard db_lock(db_mutex_);
  auto st = db_->prepare(
      "SELECT id, at, actor, kind, field, summary, undone_at, undone_by, record FROM "
      "vocabulary_changes ORDER BY seq DESC LIMIT ?");
  st.bind(1, std::int64_t(kHistoryShown));
  json changes = json::array();
  while (st.step())
    changes.push_back({{"id", st.text_at(0)},
                       {"at", st.text_at(1)},
                       {"actor", st.text_at(2)},
                       {"kind", st.text_at(3)},
                       {"field", st.text_at(4)},
                       {"summary", st.text_at(5)},
                       {"undone_at", st.null_at(6) ? json() : json(st.text_at(6))},
                       {"undone_by", st.null_at(7) ? json() : json(st.text_at(7))},
                       {"affected", json::parse(st.text_at(8))["assets"].size()}});
  return {{"changes", changes}};
}

json Store::vocabulary_undo(const json& body, const User& user) {
  only_members(body, {"id"});
  std::string id = text_member(body, "id", 64, "The change");
  // mutex_ is held exclusively for the whole undo, while db_mutex_ is taken only for the two short
  // database sections.
  std::unique_lock lock(mutex_);
  json record;
  std::string summary;
  {
    std::lock_guard db_lock(db_mutex_);
    auto st =
        db_->prepare("SELECT record, undone_at, summary FROM vocabulary_changes WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) refuse(Refusal::not_found, "No vocabulary change with the id “" + id + "”.");
    // A non-null undone_at means this change was undone already, so each change can be undone at
    // most once.
    if (!st.null_at(1)) refuse(Refusal::conflict, "This vocabulary change was undone already.");
    record = json::parse(st.text_at(0));
    summary = st.text_at(2);
  }
  const json& source = record["source"];
  const json& after = record["after"];
  const json& target = record["target"];
  const bool merge = !target.is_null();
  const std::string field = source["field"];

  // The terms must still be as the change left them.
  auto same = [](const Term* t, const json& j) {
    // Names are compared exactly and aliases as ordered lists, so even a reordering of aliases
    // blocks the undo.
    return t && t->name == j["name"] && json(t->aliases) == j["aliases"];
  };
  // after["id"] is the target's id for a merge and the source's own id for a rename.
  Term* now_after = find_term(after["id"]);
  if (!same(now_after, after))
    refuse(Refusal::conflict, "A later vocabulary change touched “" +
                                  after["name"].get<std::string>() +
                                  "”; this change cannot be undone safely.");
  if (merge) {
    if (find_term(source["id"]))
      refuse(Refusal::conflict,
             "A term with the id “" + source["id"].get<std::string>() + "” exists again.");
    // After a merge, no other term of the field may have taken the source's name or any of its
    // aliases since, because reinserting the source would clash.
    std::vector<std::string> keys{text_key(source["name"])};
    for (auto& a : source["aliases"]) keys.push_back(text_key(a));
    for (auto& t : terms_) {
      if (t.field != field || &t == now_after) continue;
      bool clash = std::find(keys.begin(), keys.end(), text_key(t.name)) != keys.end();
      for (auto& a : t.aliases)
        clash |= std::find(keys.begin(), keys.end(), text_key(a)) != keys.end();
      if (clash)
        refuse(Refusal::conflict, "“" + t.name + "” now uses a name of “" +
                                      source["name"].get<std::string>() +
                                      "”; this change cannot be undone safely.");
    }
  } else {
    // After a rename, no other term of the field may now use the old name as its name or as an
    // alias.
    for (auto& t : terms_) {
      if (t.field != field || &t == now_after) continue;
      bool clash = text_key(t.name) == text_key(source["name"]);
      for (auto& a : t.aliases) clash |= text_key(a) == text_key(source["name"]);
      if (clash)
        refuse(Refusal::conflict, "“" + t.name + "” now uses the name “" +
                                      source["name"].get<std::string>() +
                                      "”; this change cannot be undone safely.");
    }
  }
  // Every record must still hold what the change wrote.
  struct Planned {
    IndexedAsset* asset;
    json doc, before, after;
  };
  std::vector<Planned> plan;
  for (auto& entry : record["assets"]) {
    auto it = by_id_.find(entry["id"].get<std::string>());
    if (it == by_id_.end()) continue;  // a record removed since has nothing to restore
    IndexedAsset& a = assets_[it->second];
    // `before` and `after` are swapped on purpose: for the undo's audit entry the change's "after"
    // is what the record holds now, and its "before" is what the record gets back.
    Planned p{&a, a.doc, entry["after"], entry["before"]};
    for (auto& [f, value] : entry["after"].items()) {
      // Every field the change wrote must still hold the value it wrote. A single difference
      // refuses the whole undo before anything is written.
      if (a.doc["metadata"].value(f, json()) != value)
        refuse(Refusal::conflict,
               "“" + a.doc["metadata"].value("title", a.id) +
                   "” was edited after this change; undoing it would overwrite that edit.");
      p.doc["metadata"][f] = entry["before"][f];
    }
    plan.push_back(std::move(p));
  }

  const std::string at = now_iso();
  {
    std::lock_guard db_lock(db_mutex_);
    // This snapshot's file name is not stored anywhere, unlike the snapshot taken for the change
    // itself.
    snapshot_catalog(paths_.data_dir / "snapshots", "vocabulary-undo");
    Transaction tx(*db_);
    for (auto& p : plan)
      write_asset(*p.asset, p.doc, p.before, p.after, user.name, "vocabulary-undo");
    // Both choices carry the id of now_after: for a merge the target's earlier name and aliases
    // come back, for a rename the source's.
    const json& restored = merge ? target : source;
    db_->prepare("UPDATE terms SET name = ?, aliases = ? WHERE id = ?")
        .bind(1, restored["name"].get<std::string>())
        .bind(2, restored["aliases"].dump())
        .bind(3, restored["id"].get<std::string>())
        .run();
    // The merged-away term returns with its original id, name, aliases and definition.
    if (merge)
      db_->prepare("INSERT INTO terms(id, field, name, aliases, definition) VALUES(?, ?, ?, ?, ?)")
          .bind(1, source["id"].get<std::string>())
          .bind(2, field)
          .bind(3, source["name"].get<std::string>())
          .bind(4, source["aliases"].dump())
          .bind(5, source["definition"].get<std::string>())
          .run();
    db_->prepare("UPDATE vocabulary_changes SET undone_at = ?, undone_by = ? WHERE id = ?")
        .bind(1, at)
        .bind(2, user.name)
        .bind(3, id)
        .run();
    tx.commit();
  }
  for (auto& p : plan) {
    p.asset->doc = std::move(p.doc);
    p.asset->version += 1;
    index(*p.asset);
  }
  if (!plan.empty()) rebuild_orders();
  const json& restored = merge ? target : source;
  // now_after is still valid here because terms_ has not changed since find_term, and it is
  // updated before push_back can reallocate terms_.
  now_after->name = restored["name"].get<std::string>();
  now_after->aliases = restored["aliases"].get<std::vector<std::string>>();
  if (merge)
    terms_.push_back({source["id"].get<std::string>(), field, source["name"].get<std::string>(),
                      source["definition"].get<std::string>(),
                      source["aliases"].get<std::vector<std::string>>()});
  return {{"id", id}, {"undone_at", at}, {"summary", summary}, {"affected", plan.size()}};
}

// --- Saved searches --------------------------------------------------------------------------

json Store::collections_trash() const {
  // Lists the most recently deleted first, with ties ordered by id.
  std::shared_lock lock(mutex_);
  std::lock_guard db_lock(db_mutex_);
  auto st = db_->prepare(
      "SELECT id, name, filters, owner, created, deleted_at, deleted_by FROM collections_trash "
      "ORDER BY deleted_at DESC, id");
  json trash = json::array();
  while (st.step())
    trash.push_back({{"id", st.text_at(0)},
                     {"name", st.text_at(1)},
                     {"filters", json::parse(st.text_at(2))},
                     {"owner", st.text_at(3)},
                     {"created", st.text_at(4)},
                     {"deleted_at", st.text_at(5)},
                     {"deleted_by", st.text_at(6)}});
  return {{"trash", trash}};
}

json Store::manage_collection(const json& body, const User& user) {
  only_members(body, {"id", "action", "name"});
  std::string id = text_member(body, "id", 64, "The saved search");
  std::string action = text_member(body, "action", 16, "The action");
  if (action != "rename" && action != "delete" && action != "restore")
    refuse(Refusal::invalid, "“action” must be “rename”, “delete” or “restore”.");
  // A rename needs a name of at most 100 characters, and the other two actions refuse any "name".
  std::string name = action == "rename" ? text_member(body, "name", 100, "The name") : "";
  if (action != "rename" && body.contains("name"))
    refuse(Refusal::invalid, "Only a rename takes a “name”.");

  std::unique_lock lock(mutex_);
  // The live entry is looked up before the database lock, and only rename and delete use it.
  auto live = std::find_if(collections_.begin(), collections_.end(),
                           [&](const json& c) { return c["id"] == id; });
  {
    std::lock_guard db_lock(db_mutex_);
    if (action == "restore") {
      auto st =
          db_->prepare("SELECT name, filters, owner, created FROM collections_trash WHERE id = ?");
      st.bind(1, id);
      // Restoring works only from the trash table, and the row moves back to collections in one
      // transaction.
      if (!st.step())
        refuse(Refusal::not_found, "No deleted saved search with the id “" + id + "”.");
      json restored = {{"id", id},
                       {"name", st.text_at(0)},
                       {"filters", json::parse(st.text_at(1))},
                       {"owner", st.text_at(2)},
                       {"created", st.text_at(3)}};
      Transaction tx(*db_);
      db_->prepare(
             "INSERT INTO collections(id, name, filters, owner, created) VALUES(?, ?, ?, ?, ?)")
          .bind(1, id)
          .bind(2, restored["name"].get<std::string>())
          .bind(3, restored["filters"].dump())
          .bind(4, restored["owner"].get<std::string>())
          .bind(5, restored["created"].get<std::string>())
          .run();
      db_->prepare("DELETE FROM collections_trash WHERE id = ?").bind(1, id).run();
      tx.commit();
      // The in-memory list gets the collection only after the commit succeeds.
      collections_.push_back(restored);
    } else {
      if (live == collections_.end())
        refuse(Refusal::not_found, "No saved search with the id “" + id + "”.");
      if (action == "rename") {
        // A rename is a single UPDATE and needs no transaction; the in-memory name follows the
        // database.
        db_->prepare("UPDATE collections SET name = ? WHERE id = ?")
            .bind(1, name)
            .bind(2, id)
            .run();
        (*live)["name"] = name;
      } else {
        const json& c = *live;
        Transaction tx(*db_);
        // INSERT OR REPLACE overwrites an older trash row with the same id, so the trash keeps
        // only the latest deletion of each id.
        db_->prepare(
               "INSERT OR REPLACE INTO collections_trash(id, name, filters, owner, created, "
               "deleted_at, deleted_by) VALUES(?, ?, ?, ?, ?, ?, ?)")
            .bind(1, id)
            .bind(2, c["name"].get<std::string>())
            .bind(3, c["filters"].dump())
            .bind(4, c["owner"].get<std::string>())
            .bind(5, c["created"].get<std::string>())
            .bind(6, now_iso())
            .bind(7, user.name)
            .run();
        db_->prepare("DELETE FROM collections WHERE id = ?").bind(1, id).run();
        tx.commit();
        // Erasing happens after the commit, so a failed write leaves the live list unchanged.
        collections_.erase(live);
      }
    }
  }
  // Each action returns the whole current list of collections.
  return {{"ok", true}, {"collections", collections_json()}};
}

}  // namespace zavo::vaultsim
