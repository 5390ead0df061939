// Named selections: a basket saved under a name with fixed membership, each item remembered
// with the record version and main file it had, so that opening it later can tell what changed.
#include <random>

#include "deliveries/deliveries.h"
#include "zavo/hex.h"

namespace zavo::vaultsim {

namespace {

// Raises a Refusal::invalid refusal and never returns, so each validation below can call it as a
// guard without an else branch.
[[noreturn]] void bad(const std::string& message) {
  refuse(Refusal::invalid, message);
}

// The generator is seeded once per thread from std::random_device. The id is the prefix followed
// by the first 12 characters that to_hex gives for one 64-bit draw, so save yields "sel-" plus
// those 12 characters.
std::string new_id(const char* prefix) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return prefix + to_hex(random()).substr(0, 12);
}

// Spaces, tabs, CR and LF are trimmed from both ends before any check, so "  Picks \n" is stored
// as "Picks" and an all-whitespace name is refused as empty. The 100 limit counts characters
// through text_length, not bytes. A tab or other control byte left inside the name is refused.
std::string selection_name(const json& value) {
  if (!value.is_string()) bad("The selection needs a name.");
  std::string name = value.get<std::string>();
  auto first = name.find_first_not_of(" \t\r\n");
  auto last = name.find_last_not_of(" \t\r\n");
  name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
  if (name.empty()) bad("The selection needs a name.");
  if (text_length(name) > 100) bad("A selection's name has at most 100 characters.");
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) bad("A selection's name cannot hold control characters.");
  return name;
}

// What "changed" compares: the record's version and its main file with that file's generation.
std::string signature(const json& asset) {
  std::string main;
  // Only the first file whose role is "Main" counts. A record at version 3 with no main file signs
  // as "3:", and one whose main file "f1" has no generation signs as "3:f1@1".
  for (auto& file : asset["files"])
    if (file.value("role", "") == "Main") {
      main = file.value("id", "") + "@" + std::to_string(file.value("generation", 1));
      break;
    }
  return std::to_string(asset.value("version", 0)) + ":" + main;
}

// Only an object sourceState whose state is "missing" counts. An absent sourceState, or one of any
// other shape, reads as present.
bool source_missing(const json& asset) {
  return asset["sourceState"].is_object() && asset["sourceState"].value("state", "") == "missing";
}

}  // namespace

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "é" takes two bytes but
// counts as 1.
std::size_t text_length(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Relies on the column order that list and load select: 0 id, 1 name, 2 items JSON, 3 deleted, 4
// created, 5 updated. Only item ids go out here; titles and signatures stay in the stored
// snapshot.
json Selections::row_json(Statement& st) const {
  json items = json::parse(st.text_at(2));
  json ids = json::array();
  for (auto& item : items) ids.push_back(item["id"]);
  return {{"id", st.text_at(0)},     {"name", st.text_at(1)},        {"items", ids},
          {"count", ids.size()},     {"deleted", st.int_at(3) != 0}, {"created", st.text_at(4)},
          {"updated", st.text_at(5)}};
}

// Soft-deleted selections are listed too, marked by "deleted". The newest update comes first, and
// id breaks ties so the order is fixed.
json Selections::list(const User& user) const {
  std::lock_guard lock(db_mutex_);
  auto st = db_.prepare(
      "SELECT id, name, items, deleted, created, updated FROM selections WHERE owner = ? "
      "ORDER BY updated DESC, id");
  st.bind(1, user.id);
  json out = json::array();
  while (st.step()) out.push_back(row_json(st));
  return {{"selections", out}};
}

// The owner is part of the WHERE clause, so another user's id is refused exactly like an unknown
// one. The full stored items are added as "snapshot" for open.
json Selections::load(const std::string& id, const User& user) const {
  std::lock_guard lock(db_mutex_);
  auto st = db_.prepare(
      "SELECT id, name, items, deleted, created, updated FROM selections WHERE id = ? AND "
      "owner = ?");
  st.bind(1, id).bind(2, user.id);
  if (!st.step()) refuse(Refusal::not_found, "There is no selection with the id “" + id + "”.");
  json row = row_json(st);
  row["snapshot"] = json::parse(st.text_at(2));
  return row;
}

json Selections::save(const json& body, const User& user) {
  if (!body.is_object()) bad("The selection must be a JSON object.");
  for (auto& [key, value] : body.items())
    if (key != "name" && key != "ids") bad("Unknown member “" + key + "”.");
  std::string name = selection_name(body.value("name", json()));
  const json& ids = body.contains("ids") ? body["ids"] : json();
  if (!ids.is_array() || ids.empty() || ids.size() > kMaxItems)
    bad("A selection holds 1 to " + std::to_string(kMaxItems) + " asset ids.");
  json items = json::array();
  std::set<std::string> seen;
  for (auto& id : ids) {
    if (!id.is_string()) bad("“ids” must hold asset ids.");
    // Repeated ids are skipped silently, so ["a","a","b"] stores two items. kMaxItems was checked
    // against the raw array, duplicates included.
    if (!seen.insert(id.get<std::string>()).second) continue;
    // Every asset is looked up as this user before anything is written, so one unknown id refuses
    // the whole save.
    json asset = store_.asset(id, user);  // 404 for an unknown id
    items.push_back({{"id", id},
                     {"title", asset["metadata"].value("title", "")},
                     {"signature", signature(asset)}});
  }
  std::string id = new_id("sel-");
  std::string now = now_iso();
  {
    // The lock covers only the insert. load and list below lock db_mutex_ themselves, so this
    // block must close before they run.
    std::lock_guard lock(db_mutex_);
    db_.prepare(
           "INSERT INTO selections(id, owner, name, items, deleted, created, updated) "
           "VALUES(?, ?, ?, ?, 0, ?, ?)")
        .bind(1, id)
        .bind(2, user.id)
        .bind(3, name)
        .bind(4, items.dump())
        .bind(5, now)
        .bind(6, now)
        .run();
  }
  json selection = load(id, user);
  selection.erase("snapshot");
  json all = list(user);
  return {{"selection", selection}, {"selections", all["selections"]}};
}

json Selections::open(const std::string& id, const User& user) const {
  json selection = load(id, user);
  json items = json::array();
  int changed = 0, missing = 0;
  // Each stored item is compared with the asset as it is now. The live title is used when there is
  // one, and the stored title otherwise.
  for (auto& item : selection["snapshot"]) {
    json entry = {
        {"id", item["id"]}, {"title", item["title"]}, {"missing", false}, {"changed", false}};
    try {
      json asset = store_.asset(item["id"], user);
      entry["title"] = asset["metadata"].value("title", item.value("title", ""));
      entry["missing"] = source_missing(asset);
      // A missing source is never also counted as changed.
      entry["changed"] = !entry["missing"] && signature(asset) != item.value("signature", "");
    } catch (const DomainError& e) {
      // Only a not_found refusal means the asset is gone. Every other refusal propagates and fails
      // the whole open.
      if (e.refusal != Refusal::not_found) throw;
      entry["missing"] = true;
    }
    changed += entry["changed"].get<bool>();
    missing += entry["missing"].get<bool>();
    items.push_back(entry);
  }
  selection.erase("snapshot");
  return {{"selection", selection}, {"items", items}, {"changed", changed}, {"missing", missing}};
}

json Selections::change(const json& body, const User& user) {
  if (!body.is_object()) bad("The change must be a JSON object.");
  for (auto& [key, value] : body.items())
    if (key != "id" && key != "name" && key != "restore") bad("Unknown member “" + key + "”.");
  if (!body.contains("id") || !body["id"].is_string()) bad("Name the selection: {\"id\": …}.");
  std::string id = body["id"];
  bool renames = body.contains("name"), restores = body.contains("restore");
  // Exactly one of "name" and "restore" must be present: sending both, or neither, is refused.
  if (renames == restores) bad("Send either a new “name” or “restore”.");
  if (restores && !body["restore"].is_boolean()) bad("“restore” is true or false.");
  load(id, user);  // 404 unless it is this user's
  {
    std::lock_guard lock(db_mutex_);
    // Both UPDATEs filter by id alone; ownership was established by the load above. A bad new name
    // throws from selection_name inside the block, and lock_guard releases the lock.
    if (renames)
      db_.prepare("UPDATE selections SET name = ?, updated = ? WHERE id = ?")
          .bind(1, selection_name(body["name"]))
          .bind(2, now_iso())
          .bind(3, id)
          .run();
    else
      db_.prepare("UPDATE selections SET deleted = ?, updated = ? WHERE id = ?")
          .bind(1, std::int64_t(body["restore"].get<bool>() ? 0 : 1))
          .bind(2, now_iso())
          .bind(3, id)
          .run();
  }
  json selection = load(id, user);
  selection.erase("snapshot");
  return {{"selection", selection}, {"selections", list(user)["selections"]}};
}

}  // namespace zavo::vaultsim
