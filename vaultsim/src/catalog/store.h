// catalog/ owns the catalog: the store with its SQLite file and in-memory mirror, the schema,
// the filter query, records and their edits with undo, vocabulary and saved-search
// administration, personal state (stars, layout), collections and the preview service.
//
// The catalog store: SQLite (WAL) is the durable record; an in-memory index mirrors it for fast
// filtering, facets and sorting. Every change runs in one SQLite transaction under the store's
// writer lock and updates the mirror only after the commit.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/db.h"
#include "base/domain_error.h"
#include "catalog/fields.h"
#include "files/folders.h"
#include "files/pictures.h"

namespace zavo::vaultsim {

using json = nlohmann::json;

using Params = std::vector<std::pair<std::string, std::string>>;

struct User {
  std::string id, name, role;
};

// A source file with the recipe that makes it.
struct FileInfo {
  std::string id, asset_id;
  PictureRecipe recipe;
  std::int64_t generation = 1;
  bool missing = false;   // the record says the source is gone: never made, no previews
  bool external = false;  // a real file brought in from a browse root: read, never made
};

// A catalogued file with what duplicate review shows of its record.
struct CatalogFile {
  std::string file_id, asset_id, path, format, role, revision, title, source_state;
  std::filesystem::path disk_path;
  std::int64_t version = 1, bytes = 0;
  bool layered = false;
  bool missing = false;  // the record says the source is gone (or lies in recovery)
  bool current = false;  // belongs to the newest revision
  bool picture = false;  // the file the record's thumbnail comes from
  json artists, favorited_by;
};

struct IndexedAsset {
  std::int64_t rowid = 0;
  std::string id;
  std::int64_t version = 1;
  json doc;  // metadata, files, revisions, suggestions, sourceState, demo, source
  // Derived from doc for filtering and sorting.
  std::string created, title_key, status;
  std::array<std::string, kSingleFields.size()> singles;  // comparison keys (see text_key)
  int completion = -1;
  // Global value ids (see Store::value_info_) of the multi-value fields, and of suggestions.
  std::vector<int> values, suggested;
  std::vector<std::string> formats;
  std::string main_format;
  bool layered = false, visual = true;
  std::string thumb_file;
  std::int64_t file_count = 0;
};

// Which renditions exist on disk, shared by the catalog (thumbnailCached) and the preview service.
class RenditionCache {
 public:
  explicit RenditionCache(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path path(const std::string& file_id, std::int64_t generation,
                             const std::string& kind) const;
  bool has(const std::string& file_id, const std::string& kind) const;
  void add(const std::string& file_id, const std::string& kind);
  void scan();  // learns what an earlier run left on disk
  std::size_t count() const;
  std::size_t count(const std::string& kind) const;  // of one kind: "thumbnail" or "preview"
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  mutable std::mutex mutex_;
  std::unordered_set<std::string> ready_;
};

class Store {
 public:
  struct Paths {
    std::filesystem::path data_dir, database, share_root;
  };
  static constexpr const char* kPreviewPath = "/api/quick-preview/";

  // Fills a new, empty catalog in one transaction (start-up hands in the sample library's).
  using Seeder = std::function<void(Database&)>;
  // Opens the catalog, filling it with `seed` first when it is new.
  static Result<std::unique_ptr<Store>> open(const Paths& paths, RenditionCache& cache,
                                             const Seeder& seed);

  // Users and session-free identity. Members who are not active (or whose guest access ended)
  // are not found. A role change makes a new User: pointers handed out stay valid and unchanged.
  std::vector<User> users() const;
  const User* user_by_id(const std::string& id) const;
  const User* user_by_name(const std::string& name) const;
  const User& default_user() const;

  // Reads.
  json catalog(const Params& params, const User& user) const;
  json export_current(const Params& params, const User& user) const;
  json export_all(const User& user) const;
  // One record as the API answers it; refuses (not_found) an unknown id.
  json asset(const std::string& id, const User& user) const;
  json history(const std::string& id) const;
  json taxonomy() const;
  json facet_counts() const;
  json favorites(const User& user) const;
  json search_assist(const std::string& q) const;
  json personal(const User& user) const;
  json status() const;
  int record_count() const;

  // Changes. Each is atomic; bad input is refused with a DomainError and changes nothing.
  json bulk(const json& body, const User& user);
  // Undoes the caller's own last edit of a record; a `steward` may undo anyone's.
  json undo(const json& body, const User& user, bool steward);
  json star(const std::string& id, const json& body, const User& user);
  // Creates a term, or (with its `id`) changes the definition and adds aliases. Renaming and
  // dropping aliases are for a `steward`: a rename keeps the old name as an alias, with a
  // snapshot and an audit entry on each affected record, as a vocabulary rename does.
  json save_term(const json& body, const User& user, bool steward);
  json save_personal(const json& body, const User& user);
  json save_collection(const json& body, const User& user);
  // Adds `count` generated terms spread over the tag fields (measurements of large vocabularies);
  // answers the vocabulary's new size.
  Result<int> grow_vocabulary(int count);
  // Brings files into the catalog as new unclassified records, in one transaction; a file whose
  // path a record already holds gives that record. Answers the asset id of each file, in order.
  std::vector<std::string> ingest(const std::vector<IngestFile>& files);

  // Vocabulary administration (catalog/vocabulary_admin.cpp): rename and merge with a catalog
  // snapshot first, an audit entry on each affected record, and undo while no later edit conflicts.
  json vocabulary_usage(const std::string& term_id) const;
  json vocabulary_change(const json& body, const User& user);
  json vocabulary_history() const;
  json vocabulary_undo(const json& body, const User& user);
  // Saved-search administration (catalog/vocabulary_admin.cpp): rename, delete into a trash,
  // restore.
  json collections_trash() const;
  json manage_collection(const json& body, const User& user);

  // Studio operations, team access and administrator setup (studio/studio.cpp).
  json operations(bool steward) const;
  json operations_action(const json& body, const User& user);
  json previews_status() const;
  json export_sidecars();
  json members() const;
  json save_member(const json& body, const User& user);
  json invitations() const;
  json create_invitation(const json& body, const User& user);
  json revoke_invitation(const json& body, const User& user);
  // A guest's first visit with an invitation code: the new member, or a DomainError.
  User redeem_invitation(const json& body);
  json setup() const;
  json save_setup(const json& body, const User& user);
  // Forces the preview cache's storage state (tests); nullopt measures free space again.
  void force_storage_paused(std::optional<bool> paused) {
    storage_forced_ = paused ? (*paused ? 1 : 0) : -1;
  }

  // Files and previews.
  std::optional<FileInfo> file(const std::string& file_id) const;
  std::vector<FileInfo> files_to_materialize() const;
  void file_materialized(const std::string& file_id, std::int64_t bytes);

  // Duplicate review (catalog/store_files.cpp).
  const Paths& paths() const { return paths_; }
  std::vector<CatalogFile> catalog_files() const;
  // A value of the catalog's meta table ("" when absent), read under the catalog's own lock.
  std::string read_meta(const std::string& key) const;
  // Notes that a file now lies in recovery at `recovery_path` (its previews are no longer made),
  // or, with nullopt, that it is back at its own path.
  void set_file_recovery(const std::string& file_id,
                         const std::optional<std::string>& recovery_path);
  // The missing record `to` takes over the file of the unedited copy record `from`, which leaves
  // the catalog; both versions must be the ones named. Answers the retained record.
  json relink(const std::string& from, const std::string& to, std::int64_t from_version,
              std::int64_t to_version, const User& user);

  void set_offline(bool offline) { offline_ = offline; }
  bool offline() const { return offline_; }

 private:
  struct Term {
    std::string id, field, name, definition;
    std::vector<std::string> aliases;
  };
  struct CatalogQuery;

  Store(Paths paths, std::unique_ptr<Database> db, RenditionCache& cache)
      : paths_(std::move(paths)), db_(std::move(db)), cache_(cache) {}
  void load();
  void index(IndexedAsset& asset);
  int intern(int field, const std::string& value);
  int find_value(int field, const std::string& value) const;
  void rebuild_orders();
  CatalogQuery parse_query(const Params& params, const User& user) const;
  // Refuses (invalid) filters that do not make a valid catalog query.
  void check_query(const Params& params, const User& user) const;
  std::vector<std::pair<const IndexedAsset*, double>> run_query(const CatalogQuery& query,
                                                                const User& user) const;
  std::string match_reason(const CatalogQuery& query, const IndexedAsset& asset) const;
  json asset_json(const IndexedAsset& asset, const User& user, const std::string& reason) const;
  // The record `id`; refuses (not_found) an id the catalog does not hold.
  const IndexedAsset& require_asset(const std::string& id) const;
  json collections_json() const;
  std::string canonical(const std::string& field, const std::string& value) const;
  void write_asset(IndexedAsset& asset, const json& new_doc, const json& before, const json& after,
                   const std::string& actor, const std::string& kind);
  void load_access();
  // A copy of the catalog database in `dir` (VACUUM INTO), outside any transaction; with
  // db_mutex_ held. Answers the file written.
  std::filesystem::path snapshot_catalog(const std::filesystem::path& dir,
                                         const std::string& reason);
  Term* find_term(const std::string& id);
  std::string meta_value(const std::string& key) const;             // with db_mutex_ held
  void set_meta(const std::string& key, const std::string& value);  // with db_mutex_ held

  Paths paths_;
  std::unique_ptr<Database> db_;
  RenditionCache& cache_;
  mutable std::mutex db_mutex_;      // the one connection; taken after mutex_ when both are held
  mutable std::shared_mutex mutex_;  // the mirror: shared for reads, exclusive for changes
  std::vector<IndexedAsset> assets_;
  std::unordered_map<std::string, std::size_t> by_id_;
  std::unordered_map<std::int64_t, std::size_t> by_rowid_;
  std::unordered_map<std::string, FileInfo> files_;
  // Every (field, value) seen, interned to one id space so facets count into one flat array.
  std::unordered_map<std::string, int> value_ids_;
  std::vector<std::pair<int, std::string>> value_info_;  // id → (field index, display value)
  std::vector<std::size_t> by_newest_, by_title_, by_completion_;
  std::vector<std::string> formats_;
  int review_count_ = 0;
  std::unordered_map<std::string, std::unordered_set<std::string>> stars_;
  // Every User ever made (append only, so pointers stay valid) and the current one of each id.
  mutable std::shared_mutex users_mutex_;
  std::deque<User> user_pool_;
  std::vector<const User*> users_;
  std::unordered_map<std::string, bool> active_;               // user id → active
  std::unordered_map<std::string, std::string> access_until_;  // guest id → ISO time
  std::atomic<int> storage_forced_{-1};
  std::vector<Term> terms_;
  std::vector<json> collections_;
  std::atomic<bool> offline_{false};
};

// The tables of vocabulary changes, the saved-search trash, members and invitations
// (studio/studio.cpp).
void create_studio_schema(Database& db);

// Comparison key of a text: trimmed, inner white space collapsed, lower case (ASCII letters).
std::string text_key(const std::string& text);
std::string now_iso();

}  // namespace zavo::vaultsim
