/*
 * Keeps the catalog in memory as a mirror of its SQLite database and applies changes to both.
 * Records, interned facet values, sorted orders, terms, stars and saved searches all live in
 * memory. Edits check their JSON input before taking mutex_ exclusively, then take db_mutex_ for
 * the database work, usually inside a transaction, and only afterwards update memory and rebuild
 * the orders. Each record carries a version that the caller must supply and that the database
 * update checks again, so concurrent changes end as conflicts rather than lost writes.
 * RenditionCache separately tracks which thumbnails and previews already exist on disk.
 */
#include "catalog/store.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>

#include "base/body.h"
#include "catalog/schema.h"
#include "files/names.h"
#include "zavo/iso_time.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;

namespace {

// Computed once at static initialisation; index() gives this field special handling.
const int kKindField = multi_field_index("kind");

// Fields a change may name, with how their values are checked.
enum class FieldType {
  list,
  text,
  title,
  long_text,
  date,
  url,
  completion,
  subjects,
  names,
  enumeration
};

struct Editable {
  FieldType type;
  // Points to the static list of allowed texts; stays null for every type except enumeration.
  const std::vector<std::string>* values = nullptr;  // for enumerations
};

const std::map<std::string, Editable>& editable_fields() {
  // Built once on first use. Every vocabulary field of kTagFields becomes a list field, alongside
  // the fixed fields below.
  static const std::map<std::string, Editable> fields = [] {
    std::map<std::string, Editable> f;
    for (auto name : kTagFields) f[std::string(name)] = {FieldType::list};
    for (auto name : {"projects", "products", "platforms", "tags"}) f[name] = {FieldType::list};
    f["title"] = {FieldType::title};
    f["kind"] = {FieldType::enumeration, &kKinds};
    f["status"] = {FieldType::enumeration, &kStatuses};
    f["creationOrigin"] = {FieldType::enumeration, &kOrigins};
    f["milestoneRelation"] = {FieldType::enumeration, &kMilestoneRelations};
    f["applicability"] = {FieldType::enumeration, &kApplicability};
    f["quality"] = {FieldType::enumeration, &kQualities};
    f["performance"] = {FieldType::enumeration, &kPerformances};
    f["completion"] = {FieldType::completion};
    f["created"] = {FieldType::date};
    f["milestone"] = {FieldType::text};
    f["evidence"] = {FieldType::url};
    f["notes"] = {FieldType::long_text};
    f["sceneSummary"] = {FieldType::long_text};
    f["subjects"] = {FieldType::subjects};
    f["reviewedFields"] = {FieldType::names};
    return f;
  }();
  return fields;
}

std::string trim(const std::string& text) {
  // Only spaces, tabs, CR and LF are trimmed; text made only of those becomes empty.
  auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

// Largest layout kept for one user, as JSON text.
constexpr std::size_t kLargestLayout = 64 * 1024;

[[noreturn]] void bad(const std::string& message) {
  // Marked noreturn so callers can use it as a guard without an else branch.
  refuse(Refusal::invalid, message);
}

std::string checked_text(const json& value, const std::string& field, std::size_t max) {
  if (!value.is_string()) bad("“" + field + "” must be text.");
  // The text is trimmed first, so surrounding whitespace does not count toward `max`, which is
  // compared with the string's size.
  std::string text = trim(value.get<std::string>());
  if (text.size() > max)
    bad("“" + field + "” is too long (at most " + std::to_string(max) + " characters).");
  return text;
}

bool valid_date(const std::string& text) {
  static const std::regex pattern(R"(\d{4}-\d{2}-\d{2})");
  // Only the shape and the month and day ranges are checked. For example, "2024-13-01" fails on
  // the month and "24-1-1" fails the pattern.
  if (!std::regex_match(text, pattern)) return false;
  int month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// A count as the page writes numbers: digits grouped by thousands with commas ("5,100").
std::string grouped(std::size_t count) {
  std::string digits = std::to_string(count);
  // Commas are inserted from the right in steps of three. For example, "1234567" becomes
  // "1234,567" and then "1,234,567". The loop stops before position 0, so "999999" becomes
  // "999,999" with no leading comma.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), 1, ',');
  return digits;
}

std::int64_t required_version(const json& body, const char* what) {
  // The version must be a whole number from 0 to kLargestVersion; `what` names the request in the
  // refusal message.
  return checked_whole_number(
      body.value("version", json()), 0, kLargestVersion,
      std::string(what) + " needs the whole-number version it starts from.");
}

}  // namespace

// Builds the comparison key used throughout for names, aliases and facet values. It trims the
// text, lowercases each byte and collapses every run of whitespace to one space, so "  Red   Fox "
// becomes "red fox".
std::string text_key(const std::string& text) {
  std::string out;
  bool space = false;
  for (unsigned char c : trim(text)) {
    if (std::isspace(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += static_cast<char>(std::tolower(c));
  }
  return out;
}

std::string now_iso() {
  // This value stamps history rows and collections, and user_by_id compares it as text with access
  // expiry times.
  return iso_utc(std::chrono::system_clock::now());
}

// --- Rendition cache -------------------------------------------------------------------------

fs::path RenditionCache::path(const std::string& file_id, std::int64_t generation,
                              const std::string& kind) const {
  // The generation is part of the name, so a regenerated file gets a new path. Generation 2 of
  // file "f1" gives "f1-g2-thumbnail.jpg".
  return dir_ / (file_id + "-g" + std::to_string(generation) + "-" + kind + ".jpg");
}

bool RenditionCache::has(const std::string& file_id, const std::string& kind) const {
  std::lock_guard lock(mutex_);
  // Readiness is keyed by file id and kind only; the generation is not part of the key.
  return ready_.count(file_id + ":" + kind) > 0;
}

void RenditionCache::add(const std::string& file_id, const std::string& kind) {
  std::lock_guard lock(mutex_);
  ready_.insert(file_id + ":" + kind);
}

std::size_t RenditionCache::count() const {
  std::lock_guard lock(mutex_);
  return ready_.size();
}

std::size_t RenditionCache::count(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  const std::string tail = ":" + kind;
  // Counts the keys ending in ":kind". The size test requires at least one character before that
  // suffix.
  return static_cast<std::size_t>(std::count_if(ready_.begin(), ready_.end(), [&](auto& key) {
    return key.size() > tail.size() &&
           key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
  }));
}

// Errors from creating or listing the directory are swallowed through `ec`, leaving the cache
// empty. Only names matching the cache pattern are registered, and their generation is not kept.
void RenditionCache::scan() {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  static const std::regex name(R"((.+)-g\d+-(thumbnail|preview)\.jpg)");
  for (auto& entry : fs::directory_iterator(dir_, ec)) {
    std::smatch m;
    std::string file = entry.path().filename().string();
    if (std::regex_match(file, m, name)) add(m[1], m[2]);
  }
}

// --- Opening and the in-memory mirror --------------------------------------------------------

Result<std::unique_ptr<Store>> Store::open(const Paths& paths, RenditionCache& cache,
                                           const Seeder& seed) {
  std::error_code ec;
  // The share root is created before the database opens, and a failure is reported with the
  // operating system's text.
  fs::create_directories(paths.share_root, ec);
  if (ec) return Error{"Cannot create " + paths.share_root.string() + ": " + os_error_text(ec)};
  auto db = Database::open(paths.database);
  if (!db) return Error{db.error()};
  std::unique_ptr<Store> store(new Store(paths, std::move(*db), cache));
  // Database errors from schema creation, seeding or loading become an Error result instead of
  // escaping open().
  try {
    create_schema(*store->db_);
    create_studio_schema(*store->db_);
    auto seeded = store->db_->prepare("SELECT value FROM meta WHERE key = 'records'");
    // The seeder runs only while meta has no 'records' row.
    if (!seeded.step()) seed(*store->db_);
    store->load();
  } catch (const DbError& e) {
    return Error{e.what()};
  }
  return store;
}

// Users and access come first, then terms, collections, stars and files. Assets come last, because
// indexing them interns facet values, and the sort orders are built only once every asset is in
// place.
void Store::load() {
  auto users = db_->prepare("SELECT id, name, role FROM users ORDER BY position");
  while (users.step()) {
    user_pool_.push_back({users.text_at(0), users.text_at(1), users.text_at(2)});
    // users_ holds addresses of user_pool_ elements, so those addresses must stay valid as the
    // pool grows.
    users_.push_back(&user_pool_.back());
  }
  load_access();

  auto terms = db_->prepare("SELECT id, field, name, aliases, definition FROM terms ORDER BY id");
  while (terms.step())
    terms_.push_back({terms.text_at(0), terms.text_at(1), terms.text_at(2), terms.text_at(4),
                      json::parse(terms.text_at(3)).get<std::vector<std::string>>()});

  auto collections =
      db_->prepare("SELECT id, name, filters, owner, created FROM collections ORDER BY rowid");
  while (collections.step())
    collections_.push_back({{"id", collections.text_at(0)},
                            {"name", collections.text_at(1)},
                            {"filters", json::parse(collections.text_at(2))},
                            {"owner", collections.text_at(3)},
                            {"created", collections.text_at(4)}});

  auto stars = db_->prepare("SELECT user_id, asset_id FROM stars");
  while (stars.step()) stars_[stars.text_at(0)].insert(stars.text_at(1));

  auto files = db_->prepare(
      "SELECT id, asset_id, path, format, width, height, style, seed, title, generation, missing "
      "FROM files");
  while (files.step()) {
    FileInfo f;
    f.id = files.text_at(0);
    f.asset_id = files.text_at(1);
    // Real files brought in from a browse root carry no picture style; outside the sample
    // library their path, read back as the API shows names, is where they are on this machine.
    f.external = files.int_at(6) < 0;
    const std::string path = files.text_at(2);
    // External files outside "/share/Art/" resolve from their full path. Every other file resolves
    // relative to share_root.
    f.recipe.disk_path = f.external && path.rfind("/share/Art/", 0) != 0
                             ? files::disk_path_of(path).value_or(fs::path(path))
                             : disk_path(paths_.share_root, path);
    f.recipe.format = files.text_at(3);
    f.recipe.width = static_cast<int>(files.int_at(4));
    f.recipe.height = static_cast<int>(files.int_at(5));
    f.recipe.style = style_from_int(static_cast<int>(files.int_at(6)));
    f.recipe.seed = static_cast<std::uint64_t>(files.int_at(7));
    f.recipe.title = files.text_at(8);
    f.generation = files.int_at(9);
    f.missing = files.int_at(10) != 0;
    files_.emplace(f.id, std::move(f));
  }

  auto assets = db_->prepare("SELECT rowid, id, version, doc FROM assets ORDER BY rowid");
  while (assets.step()) {
    IndexedAsset a;
    a.rowid = assets.int_at(0);
    a.id = assets.text_at(1);
    a.version = assets.int_at(2);
    a.doc = json::parse(assets.text_at(3));
    index(a);
    // Both maps store positions in assets_. They are set before push_back, so the position equals
    // the current size.
    by_id_[a.id] = assets_.size();
    by_rowid_[a.rowid] = assets_.size();
    assets_.push_back(std::move(a));
  }
  // The orders need every asset indexed, so they are rebuilt once after the loop.
  rebuild_orders();
}

int Store::intern(int field, const std::string& value) {
  // The key joins the field number and the normalised value. "Red Fox" and "red  fox" in the same
  // field share one id, and value_info_ keeps the spelling that was seen first.
  std::string key = std::to_string(field) + '\x1f' + text_key(value);
  auto [it, added] = value_ids_.try_emplace(key, static_cast<int>(value_info_.size()));
  if (added) value_info_.emplace_back(field, value);
  return it->second;
}

int Store::find_value(int field, const std::string& value) const {
  auto it = value_ids_.find(std::to_string(field) + '\x1f' + text_key(value));
  // Returns -1 for a value never interned; unlike intern(), it adds nothing.
  return it == value_ids_.end() ? -1 : it->second;
}

// Derives an asset's sort keys, facet value ids, format summary and thumbnail from its document.
// It runs on load and again after every change to the document.
void Store::index(IndexedAsset& a) {
  const json& m = a.doc["metadata"];
  a.created = m.value("created", "");
  a.title_key = text_key(m.value("title", ""));
  a.status = m.value("status", "");
  for (std::size_t i = 0; i < kSingleFields.size(); ++i) {
    const json& v = m.value(std::string(kSingleFields[i]), json());
    // Single-value fields keep their text_key form; a missing or non-string value becomes empty.
    a.singles[i] = v.is_string() ? text_key(v.get<std::string>()) : "";
  }
  // A missing completion becomes -1, which places such records after every 0–100 value in the
  // descending completion order.
  a.completion = m["completion"].is_number() ? m["completion"].get<int>() : -1;
  a.values.clear();
  a.suggested.clear();
  for (std::size_t f = 0; f < kMultiFields.size(); ++f) {
    const std::string field(kMultiFields[f]);
    if (static_cast<int>(f) == kKindField) {
      // Kind always contributes exactly one value, "Unclassified" when the metadata names none.
      a.values.push_back(intern(static_cast<int>(f), m.value("kind", "Unclassified")));
      continue;
    }
    if (m.contains(field))
      for (auto& v : m[field])
        if (v.is_string()) a.values.push_back(intern(static_cast<int>(f), v.get<std::string>()));
  }
  for (auto& s : a.doc["suggestions"]) {
    // Suggestions for fields that are not multi-value fields are ignored.
    int f = multi_field_index(s["field"].get<std::string>());
    if (f >= 0) a.suggested.push_back(intern(f, s["value"].get<std::string>()));
  }
  // The newest revision's main file gives the card its format; its picture (or the flattened
  // preview beside it) gives the thumbnail.
  a.formats.clear();
  a.layered = false;
  a.thumb_file.clear();
  a.main_format.clear();
  const json& files = a.doc["files"];
  std::string newest =
      a.doc["revisions"].empty() ? "" : a.doc["revisions"][0]["id"].get<std::string>();
  // `formats` and `layered` come from every file. The main format and the thumbnail come only from
  // files of the newest revision, and the first match wins for each.
  for (auto& f : files) {
    std::string format = f["format"];
    if (std::find(a.formats.begin(), a.formats.end(), format) == a.formats.end())
      a.formats.push_back(format);
    a.layered |= f.value("layered", false);
    if (f["revision_id"] != newest) continue;
    if (f["role"] == "Main" && a.main_format.empty()) a.main_format = format;
    if (a.thumb_file.empty() && is_picture_format(format)) a.thumb_file = f["id"];
  }
  // Only a ZIP main file makes a record non-visual; a record without a main file still counts as
  // visual.
  a.visual = a.main_format != "ZIP";
  a.file_count = static_cast<std::int64_t>(files.size());
}

// Builds three permutations of asset positions. Every tie falls back to the newest order and
// finally to the id, so each order is fully determined.
void Store::rebuild_orders() {
  const std::size_t n = assets_.size();
  by_newest_.resize(n);
  for (std::size_t i = 0; i < n; ++i) by_newest_[i] = i;
  by_title_ = by_completion_ = by_newest_;
  auto newest = [&](std::size_t x, std::size_t y) {
    const auto &a = assets_[x], &b = assets_[y];
    // Creation dates compare as text, newest first, and equal dates order by ascending id.
    if (a.created != b.created) return a.created > b.created;
    return a.id < b.id;
  };
  std::sort(by_newest_.begin(), by_newest_.end(), newest);
  std::sort(by_title_.begin(), by_title_.end(), [&](std::size_t x, std::size_t y) {
    if (assets_[x].title_key != assets_[y].title_key)
      return assets_[x].title_key < assets_[y].title_key;
    return newest(x, y);
  });
  std::sort(by_completion_.begin(), by_completion_.end(), [&](std::size_t x, std::size_t y) {
    if (assets_[x].completion != assets_[y].completion)
      return assets_[x].completion > assets_[y].completion;
    return newest(x, y);
  });
  // The set yields each format once, sorted. review_count_ counts records whose status is exactly
  // "In review".
  std::set<std::string> formats;
  review_count_ = 0;
  for (auto& a : assets_) {
    formats.insert(a.formats.begin(), a.formats.end());
    review_count_ += a.status == "In review";
  }
  formats_.assign(formats.begin(), formats.end());
}

std::vector<User> Store::users() const {
  std::shared_lock lock(users_mutex_);
  std::vector<User> list;
  for (auto* u : users_)
    if (active_.at(u->id)) list.push_back(*u);
  return list;
}

const User& Store::default_user() const {
  std::shared_lock lock(users_mutex_);
  // The last user by position is the default; this needs at least one user.
  return *users_.back();
}

const User* Store::user_by_id(const std::string& id) const {
  std::shared_lock lock(users_mutex_);
  for (auto* u : users_) {
    if (u->id != id) continue;
    if (!active_.at(id)) return nullptr;
    auto until = access_until_.find(id);
    // Access ends once a non-empty expiry time compares as text at or before the current time.
    if (until != access_until_.end() && !until->second.empty() && until->second <= now_iso())
      return nullptr;
    return u;
  }
  return nullptr;
}

const User* Store::user_by_name(const std::string& name) const {
  std::string id;
  {
    std::shared_lock lock(users_mutex_);
    for (auto* u : users_)
      if (text_key(u->name) == text_key(name)) id = u->id;
  }
  return id.empty() ? nullptr : user_by_id(id);
}

// Takes no lock itself, so the caller must hold mutex_. The returned reference stays valid only
// while assets_ is unchanged.
const IndexedAsset& Store::require_asset(const std::string& id) const {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) refuse(Refusal::not_found, "No asset with the id “" + id + "”.");
  return assets_[it->second];
}

int Store::record_count() const {
  std::shared_lock lock(mutex_);
  return static_cast<int>(assets_.size());
}

// Returns the name of the first term of `field` whose name or alias matches the value under
// text_key; otherwise it returns the value as given. With "fox" as an alias of "Red fox", the
// value "FOX" becomes "Red fox".
std::string Store::canonical(const std::string& field, const std::string& value) const {
  std::string key = text_key(value);
  for (auto& t : terms_) {
    if (t.field != field) continue;
    if (text_key(t.name) == key) return t.name;
    for (auto& alias : t.aliases)
      if (text_key(alias) == key) return t.name;
  }
  return value;
}

// --- Changes ---------------------------------------------------------------------------------

void Store::write_asset(IndexedAsset& a, const json& new_doc, const json& before, const json& after,
                        const std::string& actor, const std::string& kind) {
  auto update =
      db_->prepare("UPDATE assets SET version = ?, doc = ? WHERE rowid = ? AND version = ?");
  update.bind(1, a.version + 1).bind(2, new_doc.dump()).bind(3, a.rowid).bind(4, a.version).run();
  if (sqlite3_changes(db_->handle()) != 1)
    refuse(Refusal::conflict, "This record changed while saving. Reload it and try again.");
  SearchText text = search_text(new_doc);
  // The search rows are replaced by delete-then-insert under the same rowid, so each asset keeps
  // exactly one row per index.
  db_->prepare("DELETE FROM asset_text WHERE rowid = ?").bind(1, a.rowid).run();
  db_->prepare("DELETE FROM asset_meaning WHERE rowid = ?").bind(1, a.rowid).run();
  db_->prepare("INSERT INTO asset_text(rowid, title, body, suggested) VALUES(?, ?, ?, ?)")
      .bind(1, a.rowid)
      .bind(2, text.title)
      .bind(3, text.body)
      .bind(4, text.suggested)
      .run();
  db_->prepare("INSERT INTO asset_meaning(rowid, summary, themes) VALUES(?, ?, ?)")
      .bind(1, a.rowid)
      .bind(2, text.summary)
      .bind(3, text.themes)
      .run();
  // The history row holds only the changed fields before and after the change. undo() reads the
  // newest row for the asset.
  db_->prepare(
         "INSERT INTO history(asset_id, version_before, version_after, before, after, actor, at, "
         "kind)"
         " VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, a.id)
      .bind(2, a.version)
      .bind(3, a.version + 1)
      .bind(4, before.dump())
      .bind(5, after.dump())
      .bind(6, actor)
      .bind(7, now_iso())
      .bind(8, kind)
      .run();
}

// Checks the whole request and normalises the patch, then plans every item against a copy of its
// document under the exclusive lock. All items are written in one transaction, and memory changes
// only after the commit, so a refusal for any item leaves nothing written.
json Store::bulk(const json& body, const User& user) {
  if (!body.is_object()) bad("The change must be a JSON object.");
  for (auto& [key, value] : body.items())
    if (key != "items" && key != "patch" && key != "listMode") bad("Unknown member “" + key + "”.");
  if (!body.contains("items") || !body["items"].is_array() || body["items"].empty())
    bad("“items” must list at least one asset with its id and version.");
  if (body["items"].size() > 500) bad("At most 500 assets can change in one edit.");
  if (!body.contains("patch") || !body["patch"].is_object() || body["patch"].empty())
    bad("“patch” must name at least one field to change.");
  std::string mode = "replace";
  if (body.contains("listMode") && !body["listMode"].is_null()) {
    if (!body["listMode"].is_string()) bad("“listMode” must be “add”, “remove” or “replace”.");
    mode = body["listMode"].get<std::string>();
    if (mode != "add" && mode != "remove" && mode != "replace")
      bad("“listMode” must be “add”, “remove” or “replace”.");
  }

  // Check and normalise the patch once; it applies the same way to every item.
  json patch = json::object();
  for (auto& [field, value] : body["patch"].items()) {
    auto it = editable_fields().find(field);
    if (it == editable_fields().end()) bad("“" + field + "” is not a field that can be edited.");
    const Editable& e = it->second;
    switch (e.type) {
      case FieldType::list: {
        if (!value.is_array()) bad("“" + field + "” must be a list of texts.");
        if (value.size() > 100) bad("“" + field + "” holds too many values (at most 100).");
        json list = json::array();
        for (auto& v : value) {
          std::string text = checked_text(v, field, 200);
          if (text.empty()) continue;
          // Each value is mapped to its canonical term name before duplicates are dropped. ["Fox",
          // "fox "] keeps a single entry, and an alias listed with its term's name collapses to
          // the name.
          text = canonical(field, text);
          bool seen = false;
          for (auto& l : list) seen |= text_key(l.get<std::string>()) == text_key(text);
          if (!seen) list.push_back(text);
        }
        patch[field] = list;
        break;
      }
      case FieldType::title: {
        std::string text = checked_text(value, field, 300);
        if (text.empty()) bad("The title cannot be empty.");
        patch[field] = text;
        break;
      }
      case FieldType::text:
        patch[field] = checked_text(value, field, 200);
        break;
      case FieldType::long_text:
        patch[field] = checked_text(value, field, 5000);
        break;
      case FieldType::date: {
        std::string text = checked_text(value, field, 10);
        // An empty date is allowed and stores an empty text.
        if (!text.empty() && !valid_date(text)) bad("“created” must be a date like 2024-05-31.");
        patch[field] = text;
        break;
      }
      case FieldType::url: {
        std::string text = checked_text(value, field, 2000);
        if (!text.empty() && text.rfind("https://", 0) != 0 && text.rfind("http://", 0) != 0)
          bad("“evidence” must be an http or https address.");
        patch[field] = text;
        break;
      }
      case FieldType::completion:
        if (value.is_null()) {
          // Null is accepted and stored as null; index() then treats the completion as -1.
          patch[field] = nullptr;
        } else {
          patch[field] = checked_whole_number(
              value, 0, 100, "“completion” must be a whole number from 0 to 100, or null.");
        }
        break;
      case FieldType::enumeration: {
        std::string text = checked_text(value, field, 100);
        // Enumeration values must match an allowed text exactly after trimming, including letter
        // case.
        if (std::find(e.values->begin(), e.values->end(), text) == e.values->end())
          bad("“" + text + "” is not a valid value for “" + field + "”.");
        patch[field] = text;
        break;
      }
      case FieldType::subjects: {
        if (!value.is_array() || value.size() > 100)
          bad("“subjects” must be a list of {species, count}.");
        json list = json::array();
        for (auto& s : value) {
          if (!s.is_object()) bad("“subjects” must be a list of {species, count}.");
          for (auto& [k, v] : s.items())
            if (k != "species" && k != "count") bad("Unknown member “" + k + "” in a subject.");
          std::string species = checked_text(s.value("species", json()), "species", 200);
          if (species.empty()) bad("A subject needs a species.");
          auto count =
              checked_whole_number(s.value("count", json()), 1, 10000,
                                   "A subject count must be a whole number from 1 to 10000.");
          // Species go through the vocabulary field named "species", so aliases become canonical
          // names.
          list.push_back({{"species", canonical("species", species)}, {"count", count}});
        }
        patch[field] = list;
        break;
      }
      case FieldType::names: {
        if (!value.is_array() || value.size() > 64)
          bad("“reviewedFields” must be a list of field names.");
        json list = json::array();
        for (auto& v : value) list.push_back(checked_text(v, field, 100));
        patch[field] = list;
        break;
      }
    }
  }

  // Everything before this point needs no lock, so malformed requests never wait for or block
  // other writers.
  std::unique_lock lock(mutex_);
  struct Planned {
    IndexedAsset* asset;
    json doc, before, after;
  };
  std::vector<Planned> plan;
  std::set<std::string> seen;
  for (auto& item : body["items"]) {
    if (!item.is_object() || !item.contains("id") || !item["id"].is_string())
      bad("Each item needs an “id” and a “version”.");
    std::string id = item["id"];
    std::int64_t version = required_version(item, "Each item");
    // Listing an id twice is refused; otherwise the second plan would start from the same version
    // as the first.
    if (!seen.insert(id).second) bad("The asset “" + id + "” is listed twice.");
    // The const_cast is used because require_asset returns a const reference; the exclusive lock
    // is held.
    auto& a = const_cast<IndexedAsset&>(require_asset(id));
    if (a.version != version)
      refuse(Refusal::conflict, "“" + a.doc["metadata"].value("title", id) +
                                    "” changed since you loaded it (version " +
                                    std::to_string(version) + ", now " + std::to_string(a.version) +
                                    "). Reload and apply your change again.");
    Planned p{&a, a.doc, json::object(), json::object()};
    json& m = p.doc["metadata"];
    for (auto& [field, value] : patch.items()) {
      json next = value;
      // "add" and "remove" apply only to list fields; every other field is always replaced. With
      // ["Fox"] stored, adding ["fox", "Owl"] gives ["Fox", "Owl"], and removing ["fox"] gives [].
      if (editable_fields().at(field).type == FieldType::list && mode != "replace") {
        next = m.contains(field) ? m[field] : json::array();
        for (auto& v : value) {
          auto same = [&](const json& x) {
            return text_key(x.get<std::string>()) == text_key(v.get<std::string>());
          };
          auto found = std::find_if(next.begin(), next.end(), same);
          if (mode == "add" && found == next.end()) next.push_back(v);
          if (mode == "remove")
            next.erase(std::remove_if(next.begin(), next.end(), same), next.end());
        }
      }
      // Only differing fields enter before and after. An item whose fields already match is still
      // written, with a new version and a history row of empty objects.
      if (m.value(field, json()) != next) {
        p.before[field] = m.value(field, json());
        p.after[field] = next;
        m[field] = next;
      }
    }
    plan.push_back(std::move(p));
  }

  {
    std::lock_guard db_lock(db_mutex_);
    Transaction tx(*db_);
    // The history records the user's display name as the actor, and undo() compares against that
    // name.
    for (auto& p : plan) write_asset(*p.asset, p.doc, p.before, p.after, user.name, "edit");
    tx.commit();
  }
  json changed = json::array();
  for (auto& p : plan) {
    // Memory mirrors the committed rows: the copied document replaces the stored one and the
    // version rises by one, as in the database.
    p.asset->doc = std::move(p.doc);
    p.asset->version += 1;
    index(*p.asset);
  }
  // The orders are rebuilt once after all items are indexed, and only then is each asset rendered
  // for the response.
  rebuild_orders();
  for (auto& p : plan) changed.push_back(asset_json(*p.asset, user, ""));
  return {{"count", changed.size()}, {"assets", changed}};
}

// Reverts only the asset's newest history row. The caller's version must equal both the current
// version and that row's version_after, so nothing can have happened since.
json Store::undo(const json& body, const User& user, bool steward) {
  if (!body.is_object() || !body.contains("id") || !body["id"].is_string())
    bad("Undo needs the asset “id”, its “version” and the time “at”.");
  for (auto& [key, value] : body.items())
    if (key != "id" && key != "version" && key != "at") bad("Unknown member “" + key + "”.");
  std::int64_t version = required_version(body, "Undo");
  if (body.contains("at") && !body["at"].is_number() && !body["at"].is_string())
    bad("“at” must be a time.");
  std::unique_lock lock(mutex_);
  auto& a = const_cast<IndexedAsset&>(require_asset(body["id"]));
  if (a.version != version)
    refuse(Refusal::conflict, "This record changed after your edit (now version " +
                                  std::to_string(a.version) + "); it was not undone.");
  json before, after;
  {
    std::lock_guard db_lock(db_mutex_);
    auto last = db_->prepare(
        "SELECT version_after, before, after, actor, kind FROM history WHERE asset_id = ? ORDER "
        "BY seq DESC LIMIT 1");
    last.bind(1, a.id);
    if (!last.step() || last.int_at(0) != version)
      refuse(Refusal::conflict, "There is no change of yours to undo on this record.");
    // Undo reverts a metadata edit (or an undo); reconnections, vocabulary changes and the like
    // have their own way back.
    const std::string kind = last.text_at(4);
    // Only "edit" and "undo" rows can be reverted, so an undo can itself be undone.
    if (kind != "edit" && kind != "undo")
      refuse(Refusal::conflict,
             "The last change of this record was not a metadata edit; it was not undone.");
    if (last.text_at(3) != user.name && !steward)
      refuse(Refusal::forbidden, "The last change of this record is " + last.text_at(3) +
                                     "’s; only they or a library steward can undo it.");
    before = json::parse(last.text_at(1));
    after = json::parse(last.text_at(2));
  }
  // Only the fields the change changed, and only metadata fields, go back.
  for (auto& [field, value] : before.items()) {
    // Every reverted field must be editable and must still hold the value the change left. If
    // another path has altered a field since, the undo is refused rather than overwriting it.
    if (!editable_fields().count(field) || !after.contains(field) ||
        a.doc["metadata"].value(field, json()) != after[field])
      refuse(Refusal::conflict,
             "This change cannot be undone: “" + field + "” is not as the change left it.");
  }
  json doc = a.doc;
  for (auto& [field, value] : before.items()) doc["metadata"][field] = value;
  {
    std::lock_guard db_lock(db_mutex_);
    Transaction tx(*db_);
    // `after` and `before` are passed swapped, so the new history row describes the reversal.
    write_asset(a, doc, after, before, user.name, "undo");
    tx.commit();
  }
  a.doc = std::move(doc);
  a.version += 1;
  index(a);
  rebuild_orders();
  return {{"asset", asset_json(a, user, "")}};
}

json Store::star(const std::string& id, const json& body, const User& user) {
  if (!body.is_object() || !body.contains("starred") || !body["starred"].is_boolean())
    bad("Send {\"starred\": true} or {\"starred\": false}.");
  for (auto& [key, value] : body.items())
    if (key != "starred") bad("Unknown member “" + key + "”.");
  bool starred = body["starred"];
  std::unique_lock lock(mutex_);
  require_asset(id);
  {
    std::lock_guard db_lock(db_mutex_);
    // Both statements are idempotent: starring twice leaves one row, and unstarring an unstarred
    // asset deletes nothing. The in-memory set behaves the same way.
    auto st = db_->prepare(starred ? "INSERT OR IGNORE INTO stars(user_id, asset_id) VALUES(?, ?)"
                                   : "DELETE FROM stars WHERE user_id = ? AND asset_id = ?");
    st.bind(1, user.id).bind(2, id).run();
  }
  if (starred)
    stars_[user.id].insert(id);
  else
    stars_[user.id].erase(id);
  return {{"id", id}, {"starred", starred}};
}

// Creates a term when no id is given and otherwise edits the term with that id. Renaming a term
// and dropping its aliases are reserved for stewards.
json Store::save_term(const json& body, const User& user, bool steward) {
  if (!body.is_object()) bad("The term must be a JSON object.");
  for (auto& [key, value] : body.items())
    if (key != "id" && key != "field" && key != "name" && key != "definition" && key != "aliases")
      bad("Unknown member “" + key + "”.");
  std::string field = checked_text(body.value("field", json()), "field", 64);
  if (!is_tag_field(field)) bad("“" + field + "” is not a vocabulary field.");
  std::string name = checked_text(body.value("name", json()), "name", 150);
  if (name.empty()) bad("The term needs a canonical name.");
  std::string definition = checked_text(body.value("definition", json()), "definition", 1000);
  if (definition.size() < 3) bad("The definition needs at least 3 characters.");
  std::vector<std::string> aliases;
  json raw = body.value("aliases", json::array());
  // Comma-separated text is split into parts. "fox, red fox" gives "fox" and " red fox", which
  // checked_text trims later; empty parts are dropped.
  if (raw.is_string()) {
    if (raw.get<std::string>().size() > 1000)
      bad("The aliases are too long (at most 1000 characters).");
    std::stringstream in(raw.get<std::string>());
    json list = json::array();
    for (std::string part; std::getline(in, part, ',');) list.push_back(part);
    raw = list;
  }
  if (!raw.is_array()) bad("“aliases” must be a list of texts or comma-separated text.");
  std::size_t total = 0;
  for (auto& a : raw) {
    std::string alias = checked_text(a, "aliases", 1000);
    total += alias.size();
    // Skipped aliases still count toward the total, so the 1000-byte limit covers everything that
    // was sent.
    if (alias.empty() || text_key(alias) == text_key(name)) continue;
    bool dup = false;
    for (auto& x : aliases) dup |= text_key(x) == text_key(alias);
    if (!dup) aliases.push_back(alias);
  }
  if (total > 1000) bad("The aliases are too long (at most 1000 characters).");
  std::string id =
      body.contains("id") && !body["id"].is_null() ? checked_text(body["id"], "id", 64) : "";

  std::unique_lock lock(mutex_);
  Term* target = nullptr;
  if (!id.empty()) {
    target = find_term(id);
    if (!target) refuse(Refusal::not_found, "No vocabulary term with the id “" + id + "”.");
    if (target->field != field) bad("A term cannot move to another field.");
  } else {
    // A new term is created explicitly: a name that is already a term of the field is refused
    // rather than taken as an edit of that term.
    for (auto& t : terms_)
      if (t.field == field && text_key(t.name) == text_key(name))
        refuse(Refusal::conflict,
               "“" + t.name + "” is already a term of this field (" + t.id +
                   "). Choose it among the existing terms to edit it, or give the new term a "
                   "name of its own.");
  }
  if (target) {
    // The name is compared exactly, so a change of letter case alone counts as a rename.
    const bool renamed = name != target->name;
    std::vector<std::string> dropped;
    for (auto& a : target->aliases) {
      // An old alias survives if it equals the new name or appears again in the sent aliases; any
      // other alias counts as dropped.
      bool kept = text_key(a) == text_key(name);
      for (auto& x : aliases) kept |= text_key(x) == text_key(a);
      if (!kept) dropped.push_back(a);
    }
    if ((renamed || !dropped.empty()) && !steward)
      refuse(Refusal::forbidden, "Your role (" + user.role + ") cannot " +
                                     (renamed ? "rename “" + target->name + "”"
                                              : "remove the alias “" + dropped.front() + "” of “" +
                                                    target->name + "”") +
                                     ". Library stewards rename terms and manage their aliases.");
    if (renamed) {
      // A steward's rename is the vocabulary administration's: the old name stays as an alias,
      // a snapshot comes first and every affected record is audited.
      const std::string old_name = target->name;
      // The lock is released around vocabulary_change. Because terms_ may change meanwhile, the
      // term is looked up again afterwards.
      lock.unlock();
      vocabulary_change({{"id", id}, {"name", name}}, user);
      lock.lock();
      target = find_term(id);
      if (!target) refuse(Refusal::conflict, "The term was removed while it was being renamed.");
      bool listed = false;
      for (auto& x : aliases) listed |= text_key(x) == text_key(old_name);
      // The old name becomes an alias unless it is already listed or matches the new name under
      // text_key.
      if (!listed && text_key(old_name) != text_key(name)) aliases.push_back(old_name);
    }
  }
  // Names and aliases resolve to exactly one term per field.
  for (auto& t : terms_) {
    // Within one field, no other term may share a name or alias with this term's name or aliases
    // under text_key.
    if (&t == target || t.field != field) continue;
    std::vector<std::string> keys{text_key(t.name)};
    for (auto& a : t.aliases) keys.push_back(text_key(a));
    auto clash = [&](const std::string& text) {
      if (std::find(keys.begin(), keys.end(), text_key(text)) != keys.end())
        refuse(Refusal::conflict, "“" + text + "” is already a name or alias of “" + t.name + "”.");
    };
    clash(name);
    for (auto& a : aliases) clash(a);
  }
  // Term's member order is id, field, name, definition, aliases. A new term's id stays empty until
  // it is numbered below.
  Term term{target ? target->id : "", field, name, definition, aliases};
  {
    std::lock_guard db_lock(db_mutex_);
    Transaction tx(*db_);
    if (term.id.empty()) {
      auto next = db_->prepare("SELECT value FROM meta WHERE key = 'next_term'");
      // The counter moves to number + 1 in the same transaction as the insert, so a rolled-back
      // save reuses its number.
      int number = next.step() ? std::stoi(next.text_at(0)) : static_cast<int>(terms_.size()) + 1;
      char text[32];
      std::snprintf(text, sizeof text, "term-%04d", number);
      term.id = text;
      db_->prepare("INSERT OR REPLACE INTO meta(key, value) VALUES('next_term', ?)")
          .bind(1, std::to_string(number + 1))
          .run();
    }
    db_->prepare(
           "INSERT OR REPLACE INTO terms(id, field, name, aliases, definition) VALUES(?, ?, ?, ?, "
           "?)")
        .bind(1, term.id)
        .bind(2, field)
        .bind(3, name)
        .bind(4, json(aliases).dump())
        .bind(5, definition)
        .run();
    tx.commit();
  }
  // Memory is updated only after the commit: an existing term is overwritten in place, and a new
  // one is appended.
  if (target)
    *target = term;
  else
    terms_.push_back(term);
  return {{"id", term.id},
          {"field", term.field},
          {"name", term.name},
          {"aliases", term.aliases},
          {"definition", term.definition}};
}

json Store::personal(const User& user) const {
  // Only db_mutex_ is taken here, which lets save_personal call this while holding mutex_.
  std::lock_guard db_lock(db_mutex_);
  auto st = db_->prepare("SELECT version, layout, recents, basket FROM personal WHERE user_id = ?");
  st.bind(1, user.id);
  // A user with no saved row reads as version 0 with an empty layout, recents and basket.
  if (!st.step())
    return {{"version", 0},
            {"layout", json::object()},
            {"recents", json::array()},
            {"basket", json::array()}};
  return {{"version", st.int_at(0)},
          {"layout", json::parse(st.text_at(1))},
          {"recents", json::parse(st.text_at(2))},
          {"basket", json::parse(st.text_at(3))}};
}

json Store::save_personal(const json& body, const User& user) {
  if (!body.is_object()) bad("The preferences must be a JSON object.");
  for (auto& [key, value] : body.items())
    if (key != "version" && key != "layout" && key != "recents" && key != "basket")
      bad("Unknown member “" + key + "”.");
  // The first save must send version 0, matching the default that personal() reports.
  std::int64_t version = required_version(body, "Saving preferences");
  if (body.contains("layout") && !body["layout"].is_object()) bad("“layout” must be an object.");
  // This caps each request's layout before merging; the stored total is checked again after the
  // merge.
  if (body.contains("layout") && body["layout"].dump().size() > kLargestLayout)
    bad("“layout” is too large.");
  if (body.contains("recents") && (!body["recents"].is_array() || body["recents"].size() > 50))
    bad("“recents” must be a list of at most 50 entries.");
  if (body.contains("basket")) {
    if (!body["basket"].is_array() || body["basket"].size() > 1000)
      bad("“basket” must be a list of at most 1000 asset ids.");
    for (auto& id : body["basket"])
      if (!id.is_string()) bad("“basket” must hold asset ids.");
  }
  std::unique_lock lock(mutex_);
  json current = personal(user);
  if (current["version"] != version)
    refuse(Refusal::conflict, "Your preferences changed in another window (version " +
                                  std::to_string(version) + ", now " + current["version"].dump() +
                                  "). Reload them and try again.");
  if (body.contains("layout")) {
    // Keys merge into the stored layout; a key sent as null is removed from it.
    for (auto& [key, value] : body["layout"].items()) {
      // With {"grid": null, "zoom": 2}, "grid" is removed and "zoom" is set, while other stored
      // keys stay as they are.
      if (value.is_null())
        current["layout"].erase(key);
      else
        current["layout"][key] = value;
    }
    // The cap holds for what is kept, not only for each request: merges add up.
    if (current["layout"].dump().size() > kLargestLayout)
      bad("The saved layout would grow past 64 KiB; send keys it no longer needs as null to "
          "remove them.");
  }
  if (body.contains("recents")) current["recents"] = body["recents"];
  if (body.contains("basket")) current["basket"] = body["basket"];
  current["version"] = version + 1;
  {
    std::lock_guard db_lock(db_mutex_);
    // The first save inserts a row. Later saves update only while the stored version still equals
    // the version the request started from.
    db_->prepare(
           "INSERT INTO personal(user_id, version, layout, recents, basket) VALUES(?, ?, ?, ?, ?)"
           " ON CONFLICT(user_id) DO UPDATE SET version = excluded.version, layout = "
           "excluded.layout,"
           " recents = excluded.recents, basket = excluded.basket WHERE personal.version = ?")
        .bind(1, user.id)
        .bind(2, version + 1)
        .bind(3, current["layout"].dump())
        .bind(4, current["recents"].dump())
        .bind(5, current["basket"].dump())
        .bind(6, version)
        .run();
  }
  return current;
}

json Store::save_collection(const json& body, const User& user) {
  if (!body.is_object()) bad("The saved search must be a JSON object.");
  for (auto& [key, value] : body.items())
    if (key != "name" && key != "filters") bad("Unknown member “" + key + "”.");
  std::string name = checked_text(body.value("name", json()), "name", 100);
  if (name.empty()) bad("The saved search needs a name.");
  if (!body.contains("filters") || !body["filters"].is_object())
    bad("“filters” must be an object.");
  json filters = json::object();
  for (auto& [key, value] : body["filters"].items()) {
    // Paging keys and the asset key are dropped, so a saved search keeps only its filters.
    if (key == "offset" || key == "limit" || key == "asset") continue;
    if (key.size() > 64) bad("Unknown filter “" + key.substr(0, 64) + "”.");
    if (value.is_string()) {
      filters[key] = checked_text(value, key, 500);
    } else if (value.is_array() && value.size() <= 100) {
      json list = json::array();
      for (auto& v : value) list.push_back(checked_text(v, key, 500));
      filters[key] = list;
    } else if (!value.is_null()) {
      bad("Filter “" + key + "” must be text or a list of texts.");
    }
  }
  // The filters must make a valid catalog query.
  Params params;
  // A list becomes repeated parameters under one key, the same shape a search request would carry.
  for (auto& [key, value] : filters.items()) {
    if (value.is_string())
      params.emplace_back(key, value.get<std::string>());
    else
      for (auto& v : value) params.emplace_back(key, v.get<std::string>());
  }
  std::unique_lock lock(mutex_);
  // The filters are checked as a query for this user before anything is stored.
  check_query(params, user);
  json collection;
  {
    std::lock_guard db_lock(db_mutex_);
    Transaction tx(*db_);
    auto next = db_->prepare("SELECT value FROM meta WHERE key = 'next_collection'");
    int number =
        next.step() ? std::stoi(next.text_at(0)) : static_cast<int>(collections_.size()) + 1;
    collection = {{"id", "col-" + std::to_string(number)},
                  {"name", name},
                  {"filters", filters},
                  {"owner", user.id},
                  {"created", now_iso()}};
    db_->prepare("INSERT INTO collections(id, name, filters, owner, created) VALUES(?, ?, ?, ?, ?)")
        .bind(1, collection["id"].get<std::string>())
        .bind(2, name)
        .bind(3, filters.dump())
        .bind(4, user.id)
        .bind(5, collection["created"].get<std::string>())
        .run();
    db_->prepare("INSERT OR REPLACE INTO meta(key, value) VALUES('next_collection', ?)")
        .bind(1, std::to_string(number + 1))
        .run();
    tx.commit();
  }
  collections_.push_back(collection);
  return {{"collection", collection}, {"collections", collections_json()}};
}

json Store::collections_json() const {
  // Returns every saved search, whatever its owner.
  return json(collections_);
}

json Store::history(const std::string& id) const {
  std::shared_lock lock(mutex_);
  require_asset(id);
  // db_mutex_ is taken after mutex_, the same order the write paths use.
  std::lock_guard db_lock(db_mutex_);
  auto st = db_->prepare(
      "SELECT before, after, actor, at, version_before, version_after, kind FROM history"
      " WHERE asset_id = ? ORDER BY seq DESC LIMIT 200");
  st.bind(1, id);
  json list = json::array();
  while (st.step())
    list.push_back({{"before", json::parse(st.text_at(0))},
                    {"after", json::parse(st.text_at(1))},
                    {"actor", st.text_at(2)},
                    {"at", st.text_at(3)},
                    {"versionBefore", st.int_at(4)},
                    {"version", st.int_at(5)},
                    {"kind", st.text_at(6)}});
  return list;
}

json Store::taxonomy() const {
  std::shared_lock lock(mutex_);
  json terms = json::array();
  for (auto& t : terms_)
    terms.push_back({{"id", t.id},
                     {"field", t.field},
                     {"name", t.name},
                     {"aliases", t.aliases},
                     {"definition", t.definition}});
  return {{"terms", terms}, {"fields", kTagFields}};
}

// --- Files -----------------------------------------------------------------------------------

std::optional<FileInfo> Store::file(const std::string& file_id) const {
  std::shared_lock lock(mutex_);
  auto it = files_.find(file_id);
  if (it == files_.end()) return std::nullopt;
  // Returns a copy, so the caller may keep it after the lock is released.
  return it->second;
}

std::vector<FileInfo> Store::files_to_materialize() const {
  std::shared_lock lock(mutex_);
  std::vector<FileInfo> list;
  // Files are gathered through each asset's document, so files_ entries no asset lists are
  // skipped, as are files marked missing.
  for (auto& a : assets_)
    for (auto& f : a.doc["files"]) {
      auto it = files_.find(f["id"].get<std::string>());
      if (it != files_.end() && !it->second.missing) list.push_back(it->second);
    }
  return list;
}

void Store::file_materialized(const std::string& file_id, std::int64_t bytes) {
  std::unique_lock lock(mutex_);
  auto it = files_.find(file_id);
  if (it == files_.end()) return;
  // by_id_.at() throws if the file's asset is not in the catalog.
  auto& a = assets_[by_id_.at(it->second.asset_id)];
  bool changed = false;
  for (auto& f : a.doc["files"])
    if (f["id"] == file_id && f["bytes"] != bytes) {
      f["bytes"] = bytes;
      changed = true;
    }
  if (!changed) return;
  // A file fact, not an edit: the record's version stays.
  std::lock_guard db_lock(db_mutex_);
  db_->prepare("UPDATE assets SET doc = ? WHERE rowid = ?")
      .bind(1, a.doc.dump())
      .bind(2, a.rowid)
      .run();
}

json Store::status() const {
  std::shared_lock lock(mutex_);
  // The offline flag is read under the shared lock.
  bool off = offline_;
  // Every record of the catalog, whoever asks: the sentence says "file records" so that it is not
  // read as the page's count of the records in the person's own scope.
  const std::size_t count = assets_.size();
  // With 5100 records the text reads "Studio service connected · 5,100 file records"; with exactly
  // one record it reads "file record".
  return {{"health", off ? "Source folder offline · cached previews available"
                         : "Studio service connected · " + grouped(count) +
                               (count == 1 ? " file record" : " file records")},
          {"offline", off},
          {"records", count},
          {"readyPreviewCount", cache_.count()}};
}

}  // namespace zavo::vaultsim
