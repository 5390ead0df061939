// studio/ owns the studio's running and its people: members and their roles, guest invitations,
// administrator setup and the operations status.
//
// Studio operations and access: the processing status with its pause, scan, retry and backup
// steps, the preview cache's state, metadata sidecars beside the files, members and their roles,
// guest invitations (codes shown once and kept only as SHA-256 hashes) and the administrator
// setup, whose Google client secret lives in a private file outside the catalog and is never
// part of an answer.
#include <glib.h>
#include <openssl/rand.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <fstream>

#include "base/body.h"
#include "base/roles.h"
#include "catalog/schema.h"
#include "catalog/store.h"
#include "files/beneath.h"
#include "zavo/iso_time.h"
#include "zavo/sha256.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;

namespace {

// A member's name as kept: trimmed, in Unicode normal form C; nullopt when it is not UTF-8 text
// or holds control characters.
std::optional<std::string> member_name(const std::string& typed) {
  // Trimming comes first, so that surrounding spaces never reach the UTF-8 check or the stored
  // name. Text that fails validation is refused before it is walked character by character.
  std::string text = trimmed(typed);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return {};
  // A single control character anywhere, such as a tab or a newline inside the name, refuses the
  // whole name rather than being stripped.
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p))
    if (g_unichar_iscntrl(g_utf8_get_char(p))) return {};
  // NFC makes a precomposed letter and its base-plus-combining-mark spelling store as the same
  // bytes. A normalization failure is treated like invalid text.
  gchar* nfc = g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFC);
  if (!nfc) return {};
  std::string out(nfc);
  g_free(nfc);
  return out;
}

// What a name looks like to a reader: compatibility forms folded (NFKC), invisible and space-like
// characters removed, case folded. Two names with one look are one name: "Elena\u00a0Marsh" and
// "Elena Marsh\u200b" read as "Elena Marsh" in the history.
std::string name_look(const std::string& name) {
  // If NFKC normalization fails, the name is compared as typed, without the removals or case
  // folding below.
  gchar* folded = g_utf8_normalize(name.data(), static_cast<gssize>(name.size()), G_NORMALIZE_NFKC);
  if (!folded) return name;
  std::string visible;
  for (const char* p = folded; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    GUnicodeType type = g_unichar_type(c);
    // Spaces of every kind, format characters such as zero-width joiners, controls and the listed
    // joiners, selectors and fillers are all dropped. Because of this, "Elena Marsh" and
    // "ElenaMarsh" share one look.
    bool unseen = g_unichar_isspace(c) || type == G_UNICODE_SPACE_SEPARATOR ||
                  type == G_UNICODE_LINE_SEPARATOR || type == G_UNICODE_PARAGRAPH_SEPARATOR ||
                  type == G_UNICODE_FORMAT || type == G_UNICODE_CONTROL ||
                  c == 0x034F ||                   // combining grapheme joiner
                  (c >= 0xFE00 && c <= 0xFE0F) ||  // variation selectors
                  c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0;  // Hangul fillers
    if (!unseen) visible.append(p, g_utf8_next_char(p) - p);
  }
  g_free(folded);
  // Case folding runs last, on the visible text only, so "ELENA" and "elena" compare equal after
  // the removals above.
  gchar* cased = g_utf8_casefold(visible.data(), static_cast<gssize>(visible.size()));
  std::string out(cased);
  g_free(cased);
  return out;
}

// The client secret's file name is resolved under paths_.data_dir, both when its presence is
// reported and when it is written.
constexpr const char* kSecretFile = "google-client-secret";
// The floor is decimal: 5,000,000,000 bytes. previews_status reports storage as paused when free
// space for unprivileged use falls below it.
constexpr std::uint64_t kStorageFloorBytes = 5ull * 1000 * 1000 * 1000;  // 5 GB
// This caps only the listed failure entries. The "failed" count in operations keeps counting past
// it.
constexpr int kFailuresShown = 200;
// Every role but the administrator's.
const std::vector<Role> kInvitationRoles = {Role::contributor, Role::viewer, Role::reviewer,
                                            Role::librarian};

// A missing or null key gives def. A present key must be a string. The length limit is checked
// after trimming, so "  ab  " with max 2 is accepted as "ab". Refusals name the key but never echo
// its value.
std::string text_of(const json& body, const char* key, std::size_t max,
                    const std::string& def = {}) {
  if (!body.contains(key) || body[key].is_null()) return def;
  if (!body[key].is_string()) refuse(Refusal::invalid, std::string("“") + key + "” must be text.");
  std::string text = trimmed(body[key].get<std::string>());
  if (text.size() > max)
    refuse(Refusal::invalid, std::string("“") + key + "” is too long (at most " +
                                 std::to_string(max) + " characters).");
  return text;
}

// Missing or null gives def. Any other value goes to checked_whole_number with the inclusive range
// low..high spelled out in the refusal message.
long long whole_of(const json& body, const char* key, long long low, long long high,
                   long long def) {
  if (!body.contains(key) || body[key].is_null()) return def;
  return checked_whole_number(body[key], low, high,
                              std::string("“") + key + "” must be a whole number from " +
                                  std::to_string(low) + " to " + std::to_string(high) + ".");
}

// Accepts exactly one '@' with at least one character on each side, no whitespace, angle brackets,
// comma, semicolon or double quote, and at most 254 bytes. "a@b" passes, "@b" and "a@b@c" do not.
bool plausible_email(const std::string& text) {
  auto at = text.find('@');
  return at != std::string::npos && at > 0 && at + 1 < text.size() &&
         text.find('@', at + 1) == std::string::npos &&
         text.find_first_of(" \t\r\n<>,;\"") == std::string::npos && text.size() <= 254;
}

// Gives the time that lies delay after the current system clock, as ISO UTC text. It is used for
// code expiry and for guest access ends.
std::string iso_after(std::chrono::seconds delay) {
  return iso_utc(std::chrono::system_clock::now() + delay);
}

// An invitation code as typed: upper case, without dashes or spaces.
std::string normal_code(const std::string& code) {
  // Only ASCII letters and digits survive, upper-cased, so "abcde-fghjk" and "ABCDE FGHJK" both
  // become "ABCDEFGHJK". Creation and redemption hash this form, so any spacing or case typed
  // later still matches.
  std::string out;
  for (unsigned char c : code)
    if (std::isalnum(c)) out += static_cast<char>(std::toupper(c));
  return out;
}

// 20 characters from 32 unambiguous ones (100 bits), in groups of five.
std::string new_code() {
  // The alphabet has exactly 32 letters and digits, without I, O, 0 and 1.
  static const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  unsigned char bytes[20];
  // If the random source fails, the request is refused rather than producing a predictable code.
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    refuse(Refusal::failed, "No random invitation code is available.");
  std::string code;
  for (int i = 0; i < 20; ++i) {
    // A dash goes before characters 5, 10 and 15, giving four groups of five: 23 characters shown,
    // of which 20 are hashed.
    if (i && i % 5 == 0) code += '-';
    // Masking with 31 keeps the low five bits of each byte. Since 256 is a multiple of 32, every
    // letter is equally likely, and 20 such letters give the 100 bits.
    code += alphabet[bytes[i] & 31];
  }
  return code;
}

std::string email_for(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c))
      out += static_cast<char>(std::tolower(c));
    else if (c == ' ' && !out.empty() && out.back() != '.')
      out += '.';
  }
  return out + "@studio.example";
}

// The stored setup with its defaults.
json setup_defaults() {
  // setup() overlays the stored JSON on these values, so keys missing from storage read as these
  // defaults.
  return {{"publicURL", ""},
          {"domain", ""},
          {"sessionIdleDays", 7},
          {"sessionMaxDays", 30},
          {"admins", json::array()},
          {"clientId", ""},
          {"sourceRoots", json::array({kShareRoot})},
          {"backupRoot", ""},
          {"archiveLimitMB", 512},
          {"archiveBudgetGB", 20},
          {"studioEnabled", false}};
}

}  // namespace

// Every table uses IF NOT EXISTS, so running this on a catalog that already has them changes
// nothing. invitations.code_hash is UNIQUE, so two invitations can never share a stored code hash.
void create_studio_schema(Database& db) {
  db.exec(R"SQL(
    CREATE TABLE IF NOT EXISTS vocabulary_changes(seq INTEGER PRIMARY KEY AUTOINCREMENT,
        id TEXT NOT NULL UNIQUE, at TEXT NOT NULL, actor TEXT NOT NULL, kind TEXT NOT NULL,
        field TEXT NOT NULL, summary TEXT NOT NULL, record TEXT NOT NULL, snapshot TEXT NOT NULL,
        undone_at TEXT, undone_by TEXT);
    CREATE TABLE IF NOT EXISTS collections_trash(id TEXT PRIMARY KEY, name TEXT NOT NULL,
        filters TEXT NOT NULL, owner TEXT NOT NULL, created TEXT NOT NULL,
        deleted_at TEXT NOT NULL, deleted_by TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS members(user_id TEXT PRIMARY KEY, email TEXT NOT NULL,
        active INTEGER NOT NULL DEFAULT 1, access_until TEXT NOT NULL DEFAULT '');
    CREATE TABLE IF NOT EXISTS invitations(id TEXT PRIMARY KEY, email TEXT NOT NULL,
        role TEXT NOT NULL, code_hash TEXT NOT NULL UNIQUE, created TEXT NOT NULL,
        created_by TEXT NOT NULL, expires TEXT NOT NULL, access_days INTEGER NOT NULL,
        revoked_at TEXT, redeemed_at TEXT, access_expires TEXT, user_id TEXT);
  )SQL");
}

void Store::load_access() {
  // Every loaded user starts out active. A row in members then overrides that, so users without a
  // row count as active, and members() can rely on active_.at finding every user.
  for (auto* u : users_) active_[u->id] = true;
  auto st = db_->prepare("SELECT user_id, active, access_until FROM members");
  while (st.step()) {
    active_[st.text_at(0)] = st.int_at(1) != 0;
    // An empty access_until means no end, so no entry is kept for it.
    if (!st.text_at(2).empty()) access_until_[st.text_at(0)] = st.text_at(2);
  }
}

// --- Operations ------------------------------------------------------------------------------

json Store::operations(bool steward) const {
  // Non-stewards see only the health and offline flags from status(). Everything below is built
  // for stewards alone.
  json health = status();
  if (!steward) return {{"health", health["health"]}, {"offline", health["offline"]}};

  // setup() locks db_mutex_ on its own, so it runs before db_lock is taken further down.
  json setup_now = setup();
  json counts = {{"indexed", 0}, {"queued", 0},  {"settling", 0},
                 {"failed", 0},  {"changed", 0}, {"unsupported", 0}};
  json failures = json::array();
  int inventory = 0, protected_revisions = 0;
  {
    // The asset walk holds only the shared lock on mutex_. It is released at the end of this
    // block, before db_mutex_ is taken.
    std::shared_lock lock(mutex_);
    // "indexed" counts assets, while the other counts are per file. A file lands in at most one of
    // failed, unsupported or queued, checked in that order.
    counts["indexed"] = assets_.size();
    for (auto& a : assets_) {
      const json& state = a.doc["sourceState"];
      if (state.is_object() && state.value("state", "") == "changed")
        counts["changed"] = counts["changed"].get<int>() + 1;
      // The first entry of "revisions" is taken as the newest. Every file on an older revision
      // counts as protected. An asset with no revisions has an empty newest, so all its files
      // count.
      std::string newest =
          a.doc["revisions"].empty() ? "" : a.doc["revisions"][0]["id"].get<std::string>();
      for (auto& f : a.doc["files"]) {
        ++inventory;
        if (f["revision_id"] != newest) ++protected_revisions;
        auto it = files_.find(f["id"].get<std::string>());
        // File ids without an entry in files_ still count toward the inventory, but toward none of
        // the state counts.
        if (it == files_.end()) continue;
        if (it->second.missing) {
          counts["failed"] = counts["failed"].get<int>() + 1;
          if (static_cast<int>(failures.size()) < kFailuresShown)
            failures.push_back({{"path", f.value("path", "")},
                                {"reason", "The source file is missing from its folder."}});
        } else if (!is_picture_format(it->second.recipe.format)) {
          counts["unsupported"] = counts["unsupported"].get<int>() + 1;
        } else if (!cache_.has(it->second.id, "thumbnail")) {
          counts["queued"] = counts["queued"].get<int>() + 1;
        }
      }
    }
  }
  std::lock_guard db_lock(db_mutex_);
  // Meta values are stored as JSON text. An empty value reads as JSON null, which the is_object
  // checks below treat as "never happened".
  auto meta_json = [&](const char* key) {
    std::string text = meta_value(key);
    return text.empty() ? json() : json::parse(text);
  };
  json scan = meta_json("ops_scan");
  json backup = meta_json("ops_backup");
  const bool paused = meta_value("ops_paused") == "1";
  json roots = json::array(), source_counts = json::array();
  for (auto& root : setup_now["sourceRoots"]) {
    std::string state = "unknown";
    // Each configured root takes its state from the last scan whose path has the same text_key.
    // Roots added since then, or with no scan at all, stay "unknown".
    if (scan.is_object())
      for (auto& r : scan["roots"])
        if (text_key(r["path"]) == text_key(root)) state = r["state"].get<std::string>();
    roots.push_back({{"path", root}, {"state", state}});
  }
  if (scan.is_object()) source_counts = scan["counts"];
  std::string last_error = meta_value("ops_last_error");
  return {{"health", health["health"]},
          {"offline", health["offline"]},
          {"readyPreviewCount", cache_.count("thumbnail")},
          {"counts", counts},
          {"enabled", !setup_now["sourceRoots"].empty()},
          {"paused", paused},
          {"processing", false},
          {"scanning", false},
          {"inventoryCount", inventory},
          {"protectedRevisions", protected_revisions},
          {"backupDestination", setup_now["backupRoot"]},
          {"offMachineBackupConfigured", !setup_now["backupRoot"].get<std::string>().empty()},
          {"lastScan", scan.is_object() ? scan["at"] : json()},
          {"lastBackup", backup.is_object() ? backup["at"] : json()},
          {"lastError", last_error.empty() ? json() : json(last_error)},
          {"failures", failures},
          // The mirror of managed assets is known from the first backup on.
          {"artifactBackup", backup.is_object() ? backup["mirror"] : json()},
          {"fingerprints", {{"hashed", 0}, {"total", inventory}, {"failures", 0}}},
          {"configuredRoots", setup_now["sourceRoots"]},
          {"roots", roots},
          {"sourceCounts", source_counts},
          {"limitations",
           {"Previews are made for PNG, JPEG, TIFF, WebP and layered PSD files; other formats "
            "are listed without a picture of their own.",
            "Source folders are checked when asked (“Check folders now”); changes on disk are "
            "not watched between checks.",
            "Exact-duplicate checksums are computed by duplicate review; this page only counts "
            "them."}}};
}

json Store::operations_action(const json& body, const User& user) {
  only_members(body, {"action"});
  // The action is at most 16 characters. Anything other than the five names falls through to the
  // refusal at the end.
  std::string action = text_of(body, "action", 16);
  if (action == "pause" || action == "resume") {
    std::lock_guard db_lock(db_mutex_);
    // Only the ops_paused flag changes. operations reports it as "paused".
    set_meta("ops_paused", action == "pause" ? "1" : "0");
  } else if (action == "scan") {
    json roots_now = setup()["sourceRoots"];
    json roots = json::array(), counts = json::array();
    for (auto& root : roots_now) {
      std::string path = root;
      // Folders under the studio share live in this server's share folder.
      fs::path disk = path == kShareRoot || path.rfind(std::string(kShareRoot) + "/", 0) == 0
                          ? disk_path(paths_.share_root, path + "/")
                          : fs::path(path);
      std::error_code ec;
      // Offline takes precedence, so no disk is touched while offline. Otherwise a path that is
      // not a directory, or that cannot be checked, counts as missing.
      std::string state = offline() ? "offline" : fs::is_directory(disk, ec) ? "online" : "missing";
      int files = 0;
      // Counts regular files recursively, skipping unreadable folders. The walk stops at the first
      // error, so the count can fall short of the folder's true size.
      if (state == "online")
        for (auto it = fs::recursive_directory_iterator(
                 disk, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
          files += it->is_regular_file(ec) ? 1 : 0;
      roots.push_back({{"path", path}, {"state", state}});
      counts.push_back({{"root", path}, {"count", files}, {"state", state}});
    }
    // The walk above runs without any lock. Only the write of the scan result holds db_mutex_.
    std::lock_guard db_lock(db_mutex_);
    set_meta("ops_scan", json{{"at", now_iso()}, {"roots", roots}, {"counts", counts}}.dump());
  } else if (action == "retry") {
    // Missing sources that are back on disk count as present again.
    std::unique_lock lock(mutex_);
    // Lock order here is mutex_ first, then db_mutex_. Both are held because the files table and
    // the in-memory missing flags change together.
    std::lock_guard db_lock(db_mutex_);
    for (auto& [id, file] : files_) {
      std::error_code ec;
      // Only sources that were missing and are now a regular file at their recorded path are
      // cleared. Files still absent stay failed.
      if (!file.missing || !fs::is_regular_file(file.recipe.disk_path, ec)) continue;
      db_->prepare("UPDATE files SET missing = 0 WHERE id = ?").bind(1, id).run();
      file.missing = false;
    }
    set_meta("ops_last_error", "");
  } else if (action == "backup") {
    json setup_now = setup();
    std::string root = setup_now["backupRoot"];
    // record_count and setup are read before db_lock is taken. The snapshot itself runs while
    // db_mutex_ is held.
    int records = record_count();
    std::lock_guard db_lock(db_mutex_);
    try {
      // With no backup folder configured, the snapshot goes under the data directory's "backups"
      // folder.
      snapshot_catalog(root.empty() ? paths_.data_dir / "backups" : fs::path(root), "backup");
    } catch (const DomainError& e) {
      // The error text is kept for operations' lastError and then rethrown, so the caller still
      // gets the failure and ops_backup keeps its previous value.
      set_meta("ops_last_error", e.message);
      throw;
    }
    // The mirror summary reports all counted records as checked, with no failures, once the
    // snapshot returns.
    set_meta("ops_backup", json{{"at", now_iso()},
                                {"by", user.name},
                                {"mirror",
                                 {{"complete", true},
                                  {"checked", records},
                                  {"total", records},
                                  {"failed", 0},
                                  {"error", ""}}}}
                               .dump());
  } else {
    refuse(Refusal::invalid, "“action” must be “pause”, “resume”, “scan”, “retry” or “backup”.");
  }
  // Every action answers with the full steward view, reflecting the change just made.
  return operations(true);
}

json Store::previews_status() const {
  int checked = 0, waiting = 0;
  {
    std::shared_lock lock(mutex_);
    for (auto& [id, file] : files_) {
      // Only present files in a picture format are counted. waiting is the part of these without a
      // thumbnail.
      if (file.missing || !is_picture_format(file.recipe.format)) continue;
      ++checked;
      waiting += cache_.has(id, "thumbnail") ? 0 : 1;
    }
  }
  bool paused = false;
  // When storage_forced_ is 0 or 1 it decides the result without looking at the disk. Negative
  // values mean that the filesystem holding the cache is measured.
  if (int forced = storage_forced_; forced >= 0) {
    paused = forced == 1;
  } else {
    struct statvfs fsinfo {};
    // A failing statvfs also counts as paused. Free space is f_bavail times f_frsize, the space
    // available to unprivileged writers.
    paused = statvfs(cache_.dir().c_str(), &fsinfo) != 0 ||
             static_cast<std::uint64_t>(fsinfo.f_bavail) * fsinfo.f_frsize < kStorageFloorBytes;
  }
  return {{"warming",
           {{"thumbnails", cache_.count("thumbnail")},
            {"details", cache_.count("preview")},
            {"checked", checked},
            {"waiting", waiting},
            {"retrying", 0},
            {"storagePaused", paused}}}};
}

json Store::export_sidecars() {
  // Only the shared lock is held, so assets are read but not changed, even though files are
  // written to disk.
  std::shared_lock lock(mutex_);
  const std::string exported = now_iso();
  int assets = 0, files = 0;
  for (auto& a : assets_) {
    bool wrote = false;
    for (auto& f : a.doc["files"]) {
      std::string path = f.value("path", "");
      // Only files under the share root get sidecars. Other paths are skipped without counting.
      if (path.rfind(std::string(kShareRoot) + "/", 0) != 0) continue;
      fs::path target = disk_path(paths_.share_root, path);
      fs::path sidecar = target;
      // The sidecar's name is the original's full name plus ".zavo.json", so "a.psd" gets
      // "a.psd.zavo.json".
      sidecar += ".zavo.json";
      json content = {{"asset", a.id}, {"version", a.version}, {"file", f["id"]},
                      {"path", path},  {"exported", exported}, {"metadata", a.doc["metadata"]}};
      std::error_code ec;
      // A failure to create the folder is not checked here. replace_file below reports it.
      fs::create_directories(target.parent_path(), ec);
      // Written beside the original without following any link placed at its names.
      if (auto written = files::replace_file(paths_.share_root, sidecar, content.dump(2) + '\n');
          !written)
        refuse(Refusal::failed,
               "The sidecar for “" + path + "” could not be written: " + written.error());
      wrote = true;
      ++files;
    }
    // An asset counts once if at least one of its files got a sidecar. "files" counts every
    // sidecar written.
    assets += wrote ? 1 : 0;
  }
  return {{"count", assets}, {"files", files}};
}

// --- Members ---------------------------------------------------------------------------------

json Store::members() const {
  std::map<std::string, std::string> emails;
  {
    std::lock_guard db_lock(db_mutex_);
    // The emails are read under db_mutex_ alone. That lock is released before users_mutex_ is
    // taken, so the two are never held together here.
    auto st = db_->prepare("SELECT user_id, email FROM members");
    while (st.step()) emails[st.text_at(0)] = st.text_at(1);
  }
  std::shared_lock lock(users_mutex_);
  json list = json::array();
  for (auto* u : users_) {
    auto email = emails.find(u->id);
    json member = {{"id", u->id},
                   {"name", u->name},
                   {"email", email != emails.end() ? email->second : email_for(u->name)},
                   {"role", u->role},
                   {"active", active_.at(u->id)}};
    // access_until appears only for members with a stored end, such as redeemed guests.
    if (auto until = access_until_.find(u->id); until != access_until_.end())
      member["access_until"] = until->second;
    list.push_back(member);
  }
  return {{"members", list}, {"roles", kRoles}};
}

json Store::save_member(const json& body, const User& user) {
  only_members(body, {"id", "role", "active"});
  std::string id = text_of(body, "id", 64);
  std::string role = text_of(body, "role", 32);
  // Both the role and the active flag are checked before any lock is taken.
  if (!role_named(role)) refuse(Refusal::invalid, "“" + role + "” is not a role.");
  if (!body.contains("active") || !body["active"].is_boolean())
    refuse(Refusal::invalid, "“active” must be true or false.");
  const bool active = body["active"];
  std::unique_lock lock(users_mutex_);
  auto current = std::find_if(users_.begin(), users_.end(), [&](auto* u) { return u->id == id; });
  if (current == users_.end()) refuse(Refusal::not_found, "No member with the id “" + id + "”.");
  // Counts the active administrators other than the member being changed.
  int admins = 0;
  for (auto* u : users_)
    if (role_named(u->role) == Role::admin && active_.at(u->id) && u->id != id) ++admins;
  // The change is refused when it would leave no active administrator. For example, if A is the
  // only active admin, saving A as viewer, or as an inactive admin, finds admins == 0 and is
  // refused. Saving A as an active admin is allowed.
  if (!(role_named(role) == Role::admin && active) && admins == 0)
    refuse(Refusal::conflict, "At least one active administrator must remain.");
  (void)user;
  {
    std::lock_guard db_lock(db_mutex_);
    Transaction tx(*db_);
    // The role and the membership row change in one transaction, so neither is saved without the
    // other.
    db_->prepare("UPDATE users SET role = ? WHERE id = ?").bind(1, role).bind(2, id).run();
    // On an existing row only active is replaced. A stored email, possibly a guest's invited
    // address, is kept. A new row gets the name-derived address.
    db_->prepare(
           "INSERT INTO members(user_id, email, active) VALUES(?, ?, ?) ON CONFLICT(user_id) DO "
           "UPDATE SET active = excluded.active")
        .bind(1, id)
        .bind(2, email_for((*current)->name))
        .bind(3, std::int64_t(active))
        .run();
    tx.commit();
  }
  // A role change adds a new User to user_pool_ and points the users_ entry at it, rather than
  // editing the shared User in place.
  if ((*current)->role != role) {
    user_pool_.push_back({(*current)->id, (*current)->name, role});
    *current = &user_pool_.back();
  }
  active_[id] = active;
  return {{"member", {{"id", id}, {"name", (*current)->name}, {"role", role}, {"active", active}}}};
}

// --- Invitations -----------------------------------------------------------------------------

json Store::invitations() const {
  std::lock_guard db_lock(db_mutex_);
  // The newest invitations come first, with the id breaking ties between equal creation times.
  auto st = db_->prepare(
      "SELECT id, email, role, revoked_at, redeemed_at, access_expires, expires, created FROM "
      "invitations ORDER BY created DESC, id DESC");
  json list = json::array();
  // Nullable columns come back as JSON null instead of empty text, so a client can tell "not yet"
  // from a value.
  auto nullable = [&](int column) {
    return st.null_at(column) ? json() : json(st.text_at(column));
  };
  while (st.step())
    list.push_back({{"id", st.text_at(0)},
                    {"email", st.text_at(1)},
                    {"role", st.text_at(2)},
                    {"revoked_at", nullable(3)},
                    {"redeemed_at", nullable(4)},
                    {"access_expires", nullable(5)},
                    {"expires", st.text_at(6)},
                    {"created", st.text_at(7)}});
  return {{"enabled", true}, {"invitations", list}};
}

json Store::create_invitation(const json& body, const User& user) {
  only_members(body, {"email", "role", "accessDays", "codeHours"});
  std::string email = text_of(body, "email", 254);
  if (!plausible_email(email)) refuse(Refusal::invalid, "Enter the guest's email address.");
  // Without a role the guest is a contributor. The admin role is never accepted for guests.
  std::string role = text_of(body, "role", 32, role_text(Role::contributor));
  auto named = role_named(role);
  if (!named ||
      std::find(kInvitationRoles.begin(), kInvitationRoles.end(), *named) == kInvitationRoles.end())
    refuse(Refusal::invalid,
           "Guests can be invited as contributor, viewer, reviewer or librarian.");
  // Access lasts 1 to 180 days, default 30. The code stays valid 1 to 168 hours, default 72.
  long long days = whole_of(body, "accessDays", 1, 180, 30);
  long long hours = whole_of(body, "codeHours", 1, 168, 72);
  // The plain code exists only in this answer. The table keeps the SHA-256 of its normal form.
  const std::string code = new_code();
  const std::string created = now_iso();
  const std::string expires = iso_after(std::chrono::hours(hours));
  std::string id, public_url;
  {
    std::lock_guard db_lock(db_mutex_);
    // The stored setup is read directly here, because setup() would lock db_mutex_, which is
    // already held.
    std::string stored = meta_value("setup");
    if (!stored.empty()) public_url = json::parse(stored).value("publicURL", "");
    std::string next = meta_value("next_invitation");
    // Ids count up from inv-1. The counter moves in the same transaction as the insert, so a
    // failed insert does not use up a number.
    int number = next.empty() ? 1 : std::stoi(next);
    id = "inv-" + std::to_string(number);
    Transaction tx(*db_);
    set_meta("next_invitation", std::to_string(number + 1));
    db_->prepare(
           "INSERT INTO invitations(id, email, role, code_hash, created, created_by, expires, "
           "access_days) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, email)
        .bind(3, role)
        .bind(4, sha256_hex(normal_code(code)))
        .bind(5, created)
        .bind(6, user.name)
        .bind(7, expires)
        .bind(8, std::int64_t(days))
        .run();
    tx.commit();
  }
  return {{"invitation",
           {{"id", id},
            {"email", email},
            {"role", role},
            {"revoked_at", nullptr},
            {"redeemed_at", nullptr},
            {"access_expires", nullptr},
            {"expires", expires},
            {"created", created}}},
          {"email", email},
          {"code", code},
          {"link", public_url + "/invite?code=" + code}};
}

json Store::revoke_invitation(const json& body, const User& user) {
  only_members(body, {"id"});
  std::string id = text_of(body, "id", 64);
  (void)user;
  std::string guest;
  {
    std::lock_guard db_lock(db_mutex_);
    auto st = db_->prepare("SELECT revoked_at, user_id FROM invitations WHERE id = ?");
    st.bind(1, id);
    // An unknown id is not_found, while an id that was revoked before is a conflict.
    if (!st.step()) refuse(Refusal::not_found, "No invitation with the id “" + id + "”.");
    if (!st.null_at(0)) refuse(Refusal::conflict, "This invitation was revoked already.");
    // user_id is set only once the invitation has been redeemed. Revoking a redeemed invitation
    // also deactivates that guest.
    guest = st.null_at(1) ? "" : st.text_at(1);
    Transaction tx(*db_);
    db_->prepare("UPDATE invitations SET revoked_at = ? WHERE id = ?")
        .bind(1, now_iso())
        .bind(2, id)
        .run();
    // The guest's deactivation and the revocation commit together.
    if (!guest.empty())
      db_->prepare("UPDATE members SET active = 0 WHERE user_id = ?").bind(1, guest).run();
    tx.commit();
  }
  if (!guest.empty()) {
    std::unique_lock lock(users_mutex_);
    // The in-memory flag is updated only after the commit, under users_mutex_.
    active_[guest] = false;
  }
  return {{"ok", true}, {"id", id}};
}

User Store::redeem_invitation(const json& body) {
  only_members(body, {"code", "name"});
  // Spacing and case are removed from the code before anything else, so a code of the wrong length
  // after that is refused without touching the database.
  std::string code = normal_code(text_of(body, "code", 64));
  auto kept = member_name(text_of(body, "name", 100));
  if (!kept) refuse(Refusal::invalid, "A name is plain text, without control characters.");
  const std::string name = *kept;
  // A name made only of spaces, format characters or fillers has an empty look and is refused.
  if (name_look(name).empty()) refuse(Refusal::invalid, "Enter your name.");
  // Mistyped, expired, revoked and used codes all get this one message, so an answer never shows
  // which case applied.
  const std::string refused =
      "This invitation code is not valid: it may be mistyped, expired, "
      "revoked or used already.";
  if (code.size() != 20) refuse(Refusal::forbidden, refused);
  const std::string now = now_iso();
  // Lock order is users_mutex_, then db_mutex_. Both are held until return, so no other member can
  // take a lookalike name between this check and the insert.
  std::unique_lock users_lock(users_mutex_);
  // A name that reads like a member's would make their changes and this guest's look alike.
  for (auto* u : users_)
    if (name_look(u->name) == name_look(name))
      refuse(Refusal::conflict,
             "“" + u->name + "” is a member already; choose a name that reads differently.");
  std::lock_guard db_lock(db_mutex_);
  auto st = db_->prepare(
      "SELECT id, email, role, expires, access_days FROM invitations WHERE code_hash = ? AND "
      "revoked_at IS NULL AND redeemed_at IS NULL");
  st.bind(1, sha256_hex(code));
  // Expiry is compared as text against now. A code whose expiry equals now is already refused.
  if (!st.step() || st.text_at(3) <= now) refuse(Refusal::forbidden, refused);
  const std::string id = st.text_at(0), email = st.text_at(1), role = st.text_at(2);
  // Guest access runs from redemption, not from the code's creation: access_days of 30 gives now
  // plus 720 hours.
  const std::string until = iso_after(std::chrono::hours(24 * st.int_at(4)));
  // The guest id reuses the invitation number: "inv-12" becomes "u-guest-12". The invitation's
  // unique id keeps guest ids distinct.
  User guest{"u-guest-" + id.substr(4), name, role};
  Transaction tx(*db_);
  // The users row, the membership with its access end, and the invitation's redemption mark are
  // committed together. A failure leaves the code unused.
  db_->prepare("INSERT INTO users(id, name, role, position) VALUES(?, ?, ?, ?)")
      .bind(1, guest.id)
      .bind(2, name)
      .bind(3, role)
      .bind(4, std::int64_t(-1))
      .run();
  db_->prepare("INSERT INTO members(user_id, email, active, access_until) VALUES(?, ?, 1, ?)")
      .bind(1, guest.id)
      .bind(2, email)
      .bind(3, until)
      .run();
  db_->prepare(
         "UPDATE invitations SET redeemed_at = ?, access_expires = ?, user_id = ? WHERE id = ?")
      .bind(1, now)
      .bind(2, until)
      .bind(3, guest.id)
      .bind(4, id)
      .run();
  tx.commit();
  // In-memory state changes only after the commit succeeds.
  user_pool_.push_back(guest);
  // Guests go first: the last member stays the one a fresh local session is.
  users_.insert(users_.begin(), &user_pool_.back());
  active_[guest.id] = true;
  access_until_[guest.id] = until;
  return guest;
}

// --- Administrator setup ---------------------------------------------------------------------

json Store::setup() const {
  json stored;
  {
    std::lock_guard db_lock(db_mutex_);
    std::string text = meta_value("setup");
    // No stored setup reads as an empty object, so every value comes from the defaults.
    stored = text.empty() ? json::object() : json::parse(text);
  }
  json answer = setup_defaults();
  // Stored keys replace the defaults. Keys stored but absent from the defaults are passed through
  // unchanged.
  answer.update(stored);
  std::error_code ec;
  // Only the secret's presence is reported: a non-empty file that can be measured. A missing file
  // sets ec and reads as false.
  answer["googleSecretConfigured"] = fs::file_size(paths_.data_dir / kSecretFile, ec) > 0 && !ec;
  std::string url = answer["publicURL"];
  // Without a public URL the redirect URI is empty, not a relative path.
  answer["redirectURI"] = url.empty() ? "" : url + "/auth/callback";
  return answer;
}

json Store::save_setup(const json& body, const User& user) {
  only_members(body, {"publicURL", "domain", "sessionIdleDays", "sessionMaxDays", "admins",
                      "clientId", "clientSecret", "sourceRoots", "backupRoot", "archiveLimitMB",
                      "archiveBudgetGB", "studioEnabled"});
  (void)user;
  // The new setup starts from the defaults, so any key missing from the body is reset to its
  // default rather than kept from the stored setup.
  json next = setup_defaults();
  std::string url = text_of(body, "publicURL", 2000);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (!url.empty() && (url.rfind("https://", 0) != 0 || url.size() <= 8 ||
                       url.find_first_of(" \t\r\n\"<>\\") != std::string::npos))
    refuse(Refusal::invalid, "The studio address must be an https:// address.");
  next["publicURL"] = url;
  next["domain"] = text_of(body, "domain", 253);
  next["sessionIdleDays"] = whole_of(body, "sessionIdleDays", 1, 365, 7);
  next["sessionMaxDays"] = whole_of(body, "sessionMaxDays", 1, 365, 30);
  // A missing or null list is empty. Entries are trimmed and empty ones dropped, so a kept entry
  // always has a first character.
  auto text_list = [&](const char* key, std::size_t max_items, std::size_t max_length) {
    json list = json::array();
    if (!body.contains(key) || body[key].is_null()) return list;
    if (!body[key].is_array() || body[key].size() > max_items)
      refuse(Refusal::invalid, std::string("“") + key + "” must be a list of at most " +
                                   std::to_string(max_items) + " texts.");
    for (auto& v : body[key]) {
      if (!v.is_string()) refuse(Refusal::invalid, std::string("“") + key + "” must hold texts.");
      std::string text = trimmed(v.get<std::string>());
      if (text.size() > max_length)
        refuse(Refusal::invalid, std::string("An entry of “") + key + "” is too long.");
      if (!text.empty()) list.push_back(text);
    }
    return list;
  };
  next["admins"] = text_list("admins", 100, 254);
  for (auto& e : next["admins"])
    if (!plausible_email(e))
      refuse(Refusal::invalid, "“" + e.get<std::string>() + "” is not an email address.");
  next["clientId"] = text_of(body, "clientId", 500);
  next["sourceRoots"] = text_list("sourceRoots", 50, 1000);
  // Each source root must begin with '/'. Because text_list drops empty entries, indexing the
  // first character is always in range.
  for (auto& r : next["sourceRoots"])
    if (r.get<std::string>()[0] != '/')
      refuse(Refusal::invalid,
             "Source folders are absolute paths: “" + r.get<std::string>() + "” is not.");
  next["backupRoot"] = text_of(body, "backupRoot", 1000);
  if (!next["backupRoot"].get<std::string>().empty() &&
      next["backupRoot"].get<std::string>()[0] != '/')
    refuse(Refusal::invalid, "The backup folder must be an absolute path.");
  next["archiveLimitMB"] = whole_of(body, "archiveLimitMB", 0, 65536, 512);
  // The budget stays as the number given, fractions included, from 0 to 1e6. Without it the
  // default of 20 stands.
  if (body.contains("archiveBudgetGB") && !body["archiveBudgetGB"].is_null()) {
    if (!body["archiveBudgetGB"].is_number() || body["archiveBudgetGB"].get<double>() < 0 ||
        body["archiveBudgetGB"].get<double>() > 1e6)
      refuse(Refusal::invalid, "“archiveBudgetGB” must be a number of at least 0.");
    next["archiveBudgetGB"] = body["archiveBudgetGB"];
  }
  if (body.contains("studioEnabled") && !body["studioEnabled"].is_boolean())
    refuse(Refusal::invalid, "“studioEnabled” must be true or false.");
  // Absent means false. Any non-boolean value was refused just above.
  next["studioEnabled"] = body.value("studioEnabled", false);
  // The secret is only ever written: an empty or absent one keeps the stored secret. Messages
  // about it never repeat its value.
  std::string secret;
  if (body.contains("clientSecret") && !body["clientSecret"].is_null()) {
    if (!body["clientSecret"].is_string() || body["clientSecret"].get<std::string>().size() > 1000)
      refuse(Refusal::invalid, "The client secret must be text of at most 1000 characters.");
    secret = trimmed(body["clientSecret"].get<std::string>());
  }
  std::error_code ec;
  const fs::path secret_file = paths_.data_dir / kSecretFile;
  // A newly sent secret or a non-empty stored file both count as having one.
  const bool has_secret = !secret.empty() || (fs::file_size(secret_file, ec) > 0 && !ec);
  // Turning team sign-in on needs all three pieces. Turning it off needs none of them.
  if (next["studioEnabled"] == true &&
      (url.empty() || next["clientId"].get<std::string>().empty() || !has_secret))
    refuse(Refusal::invalid,
           "Team sign-in needs the HTTPS address, the Google client ID and its secret first.");

  // Written as every file beside the catalog is: a new private file, then renamed into place,
  // so no link planted at either name is written through.
  if (!secret.empty() && !files::replace_file(paths_.data_dir, secret_file, secret, 0600))
    refuse(Refusal::failed, "The client secret could not be stored privately.");
  {
    std::lock_guard db_lock(db_mutex_);
    set_meta("setup", next.dump());
  }
  // The answer is read back after db_lock is released, since setup() locks db_mutex_ itself. It
  // includes googleSecretConfigured but never the secret.
  json answer = setup();
  answer["saved"] = true;
  answer["restartRequired"] = true;
  return answer;
}

}  // namespace zavo::vaultsim
