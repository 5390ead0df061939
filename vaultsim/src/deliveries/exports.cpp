// Export jobs: one worker builds them in order. Each item's file is made ready in the job's work
// folder (a converted preview, an optimised PDF, or the original as it is), hashed, and listed
// in the receipt; then everything is streamed into the ZIP. Any item that cannot be added fails
// the whole job with the item named, and the job's folder is removed.
#include <sys/stat.h>

#include <zavo/spawn.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <set>

#include "deliveries/deliveries.h"
#include "files/beneath.h"
#include "files/pdf.h"
#include "files/pictures.h"
#include "zavo/hex.h"
#include "zavo/iso_time.h"
#include "zavo/sha256.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// Every validation failure in this file ends here as an invalid-request refusal. Being noreturn
// lets callers write `if (...) bad(...)` with no else branch.
[[noreturn]] void bad(const std::string& message) {
  refuse(Refusal::invalid, message);
}

// The generator is per thread and seeded once. The id is "exp-" followed by the hex of one 64-bit
// draw. create takes the six characters after that prefix for the ZIP name.
std::string job_id() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return "exp-" + to_hex(random());
}

// Used only in the ZIP name. Any mode other than "preview" or "pdf" is named "originals".
const char* mode_word(const std::string& mode) {
  return mode == "preview" ? "previews" : mode == "pdf" ? "pdfs" : "originals";
}

// A file name as it may appear in the ZIP: the last path part, without control characters or
// separators, never empty or a dot name.
std::string plain_name(const std::string& path) {
  // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept.
  // For example "a/b/..notes" keeps "..notes", loses its leading dots and becomes "notes". Bytes
  // of 0x80 and above pass through, so UTF-8 names survive.
  std::string name = path.substr(path.find_last_of('/') + 1);
  std::string out;
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7f && c != '\\' && c != ':') out += static_cast<char>(c);
  while (!out.empty() && out.front() == '.') out.erase(0, 1);
  return out.empty() ? "file" : out;
}

// Replaces only the text after the last dot: "scan.tif" with "jpg" gives "scan.jpg", "a.b.tif"
// gives "a.b.jpg", and "scan" gives "scan.jpg".
std::string with_extension(const std::string& name, const std::string& ext) {
  auto dot = name.find_last_of('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + "." + ext;
}

// Names in a delivery stay well under the 255 bytes file systems allow, with room for " (n)".
constexpr std::size_t kLongestName = 200;

// `name` cut to kLongestName bytes at a character boundary, its extension kept, "…" marking the
// cut; unchanged when it fits.
std::string shortened(const std::string& name) {
  // The extension is kept only if it is at most 16 bytes counting the dot; a longer tail after the
  // last dot is cut like the rest of the name.
  if (name.size() <= kLongestName) return name;
  auto dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos || name.size() - dot > 16 ? "" : name.substr(dot);
  // For a 250-byte name ending ".jpeg", keep = 200 - 5 - 3 = 192, so the result is 192 + 3 + 5 =
  // 200 bytes. The loop below steps back over UTF-8 continuation bytes (10xxxxxx), so the kept
  // text ends just before a lead byte.
  std::size_t keep = kLongestName - ext.size() - 3;  // "…" is three bytes
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep) + "\u2026" + ext;
}

// The size of the bytes `source` reads.
std::int64_t size_of(const Source& source, std::error_code& ec) {
  // A Source without a descriptor is sized by path. If fstat fails, st stays zeroed, so 0 is
  // returned with ec set, and callers must check ec.
  if (source.fd < 0) return static_cast<std::int64_t>(fs::file_size(source.file, ec));
  struct stat st {};
  if (::fstat(source.fd, &st) != 0) ec.assign(errno, std::generic_category());
  return static_cast<std::int64_t>(st.st_size);
}

// "name.jpg", then "name (2).jpg", … so that no two entries share a name (ignoring case).
std::string unique_name(const std::string& name, std::set<std::string>& taken) {
  // Lower-cases byte by byte, so "Photo.JPG" and "photo.jpg" collide. The candidate that is
  // returned keeps its original case.
  auto key = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string candidate = name;
  auto dot = name.find_last_of('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  // insert fails while the lowered candidate is already taken. Then " (n)" goes before the
  // extension with n counting from 2: with "photo.jpg" taken, the next gives "photo (2).jpg".
  // Because build seeds `taken` with the receipt and sheet names, an item called
  // "delivery-receipt.json" becomes "delivery-receipt (2).json".
  for (int n = 2; !taken.insert(key(candidate)).second; ++n)
    candidate = stem + " (" + std::to_string(n) + ")" + ext;
  return candidate;
}

// Returns the first match in the order of the asset's "files" list. The pointer points into
// `asset` and is valid only while that json lives unchanged.
const json* find_file(const json& asset, const std::function<bool(const json&)>& wanted) {
  for (auto& file : asset["files"])
    if (wanted(file)) return &file;
  return nullptr;
}

std::string quoted(const std::string& text) {
  return "“" + text + "”";
}

// Empty text means no ids. Parsing with exceptions off yields a discarded value for bad JSON,
// which fails the is_array test and is refused.
std::vector<std::string> id_list(const std::string& text) {
  if (text.empty()) return {};
  json ids = json::parse(text, nullptr, false);
  if (!ids.is_array()) bad("“ids” is a JSON list of asset ids.");
  std::vector<std::string> out;
  for (auto& id : ids) {
    if (!id.is_string()) bad("“ids” is a JSON list of asset ids.");
    out.push_back(id);
  }
  return out;
}

}  // namespace

// load runs before the worker thread starts, so the worker only ever sees the map after the
// interrupted jobs have been marked failed. A failure to create the staging folder is not reported
// here; build reports it per job.
Exports::Exports(Database& db, std::mutex& db_mutex, Store& store, PreviewService& previews,
                 Settings settings)
    : db_(db),
      db_mutex_(db_mutex),
      store_(store),
      previews_(previews),
      settings_(std::move(settings)) {
  std::error_code ec;
  fs::create_directories(settings_.staging_dir, ec);
  load();
  worker_ = std::thread([this] { work(); });
}

// The flags are set under mutex_ so that a build in progress stops at its next check. finish then
// sees stopping_ and records the job as failed with the restart message rather than as cancelled.
// The join waits for that finish.
Exports::~Exports() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [id, job] : jobs_) *job.cancel = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// Jobs from an earlier run: finished ones come back as they were; one that was still waiting or
// being built has lost its work and is reported failed.
void Exports::load() {
  // Rows are read while holding only db_mutex_, and mutex_ is taken after it is released.
  // Elsewhere persist takes db_mutex_ while mutex_ is held, so the two are never taken in the
  // opposite order.
  std::vector<Job> loaded;
  {
    std::lock_guard lock(db_mutex_);
    auto st = db_.prepare("SELECT doc FROM exports");
    while (st.step()) {
      json doc = json::parse(st.text_at(0), nullptr, false);
      if (!doc.is_object()) continue;
      Job job;
      job.id = doc.value("id", "");
      job.owner = doc.value("owner", "");
      job.mode = doc.value("mode", "preview");
      // A stored document without a state loads as failed, so it is never rebuilt or mistaken for
      // a running job.
      job.state = doc.value("state", "failed");
      job.error = doc.value("error", "");
      job.zip_name = doc.value("name", "");
      job.ids = doc.value("ids", std::vector<std::string>{});
      job.settings.format = doc["options"].value("format", "jpeg");
      job.settings.longest_edge = doc["options"].value("longestEdge", 2000);
      job.settings.target_mb = doc["options"].value("targetMb", 2.0);
      job.contact_sheet = doc.value("contactSheet", false);
      // An unreadable or missing creation time becomes now, which restarts that job's lifetime
      // before sweep removes it.
      job.created = parse_iso_utc(doc.value("created", "")).value_or(Clock::now());
      job.zip_bytes = doc.value("zipBytes", std::int64_t(0));
      job.receipt = doc.value("receipt", json());
      loaded.push_back(std::move(job));
    }
  }
  std::lock_guard lock(mutex_);
  for (auto& job : loaded) {
    // These states mean a build had not finished when the process ended. Its partial folder is
    // removed and the failure is written back, so the next start loads it as failed.
    if (job.state == "queued" || job.state == "building" || job.state == "cancelling") {
      job.state = "failed";
      job.error = "The server stopped before this export was finished. Create it again.";
      std::error_code ec;
      fs::remove_all(folder(job), ec);
      persist(job);
    }
    // Rows with the same id overwrite each other, the later row winning.
    jobs_[job.id] = std::move(job);
  }
}

// The stored document is the API view plus owner and ids, which is what load reads back. progress
// is written too but not read back.
void Exports::persist(const Job& job) {
  json doc = job_json(job);
  doc["owner"] = job.owner;
  doc["ids"] = job.ids;
  std::lock_guard lock(db_mutex_);
  db_.prepare("INSERT OR REPLACE INTO exports(id, owner, doc) VALUES(?, ?, ?)")
      .bind(1, job.id)
      .bind(2, job.owner)
      .bind(3, doc.dump())
      .run();
}

// The caller must hold mutex_. The folder, the map entry and the database row are all removed.
// Errors removing the folder are ignored.
void Exports::forget(const std::string& id) {
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return;
  std::error_code ec;
  fs::remove_all(folder(it->second), ec);
  jobs_.erase(it);
  std::lock_guard lock(db_mutex_);
  db_.prepare("DELETE FROM exports WHERE id = ?").bind(1, id).run();
}

// expires uses the same created + lifetime that sweep compares with now. progress is rounded to
// three decimals, so 0.41666 shows as 0.417, and a ready job always shows 1.0. url is set only
// when ready.
json Exports::job_json(const Job& job) const {
  const bool ready = job.state == "ready";
  return {{"id", job.id},
          {"count", job.ids.size()},
          {"mode", job.mode},
          {"state", job.state},
          {"created", iso_utc(job.created)},
          {"expires", iso_utc(job.created + settings_.lifetime)},
          {"zipBytes", job.zip_bytes},
          {"error", job.error},
          {"url", ready ? "/api/exports/download?id=" + job.id : ""},
          {"name", job.zip_name},
          {"progress", ready ? 1.0 : std::round(job.progress * 1000) / 1000},
          {"options",
           {{"format", job.settings.format},
            {"longestEdge", job.settings.longest_edge},
            {"targetMb", job.settings.target_mb}}},
          {"contactSheet", job.contact_sheet},
          {"receipt", job.receipt}};
}

// The caller must hold mutex_. Jobs are listed newest first, with ties broken by id so that the
// order is stable between calls.
json Exports::jobs_json(const std::string& owner) const {
  std::vector<const Job*> mine;
  for (auto& [id, job] : jobs_)
    if (job.owner == owner) mine.push_back(&job);
  std::sort(mine.begin(), mine.end(), [](const Job* a, const Job* b) {
    return a->created != b->created ? a->created > b->created : a->id < b->id;
  });
  json out = json::array();
  for (auto* job : mine) out.push_back(job_json(*job));
  return out;
}

// sweep takes mutex_ itself, so it must run before this lock is taken; std::mutex is not
// recursive.
json Exports::list(const User& user) {
  sweep();
  std::lock_guard lock(mutex_);
  return {{"jobs", jobs_json(user.id)}};
}

// Ids are collected first because forget erases from jobs_, and erasing inside the loop would
// invalidate the iterator. Queued, building and cancelling jobs never expire, however old they
// are.
void Exports::sweep() {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  std::vector<std::string> expired;
  for (auto& [id, job] : jobs_) {
    bool running = job.state == "queued" || job.state == "building" || job.state == "cancelling";
    if (!running && job.created + settings_.lifetime <= now) expired.push_back(id);
  }
  for (auto& id : expired) forget(id);
}

json Exports::create(const json& body, const User& user) {
  if (!body.is_object()) bad("The export must be a JSON object.");
  for (auto& [key, value] : body.items())
    if (key != "ids" && key != "mode" && key != "options" && key != "contactSheet")
      bad("Unknown member “" + key + "”.");
  Job job;
  // A missing or non-string mode becomes "", which the next check refuses.
  job.mode = body.value("mode", json()).is_string() ? body["mode"].get<std::string>() : "";
  if (job.mode != "preview" && job.mode != "original" && job.mode != "pdf")
    bad("“mode” is \"preview\", \"original\" or \"pdf\".");
  // PDF exports and ZIP exports have different item limits. The ids list must be non-empty and
  // within the limit for the chosen mode.
  const int limit = job.mode == "pdf" ? kMaxPdfItems : kMaxZipItems;
  const json& ids = body.contains("ids") ? body["ids"] : json();
  if (!ids.is_array() || ids.empty() || ids.size() > static_cast<std::size_t>(limit))
    bad(std::string(job.mode == "pdf" ? "A PDF export" : "A ZIP export") + " holds 1 to " +
        std::to_string(limit) + " images.");
  std::set<std::string> seen;
  for (auto& id : ids) {
    if (!id.is_string()) bad("“ids” must hold asset ids.");
    // The implicit conversion to string is safe here because the is_string check above has already
    // passed.
    if (!seen.insert(id).second) bad("The asset “" + id.get<std::string>() + "” is listed twice.");
    store_.asset(id, user);  // 404 for an unknown id
    job.ids.push_back(id);
  }
  if (body.contains("options")) {
    const json& o = body["options"];
    if (!o.is_object()) bad("“options” must be an object.");
    for (auto& [key, value] : o.items())
      if (key != "format" && key != "longestEdge" && key != "targetMb")
        bad("Unknown option “" + key + "”.");
    if (o.contains("format")) {
      if (!o["format"].is_string() ||
          (o["format"] != "jpeg" && o["format"] != "webp" && o["format"] != "png"))
        bad("The preview format is \"jpeg\", \"webp\" or \"png\".");
      job.settings.format = o["format"];
    }
    if (o.contains("longestEdge")) {
      if (!o["longestEdge"].is_number_integer() ||
          (o["longestEdge"] != 1280 && o["longestEdge"] != 1600 && o["longestEdge"] != 2000))
        bad("The longest edge is 1280, 1600 or 2000 pixels.");
      // Only these three sizes are accepted, and the test is on the integer value, so 1600.0 is
      // refused by is_number_integer.
      job.settings.longest_edge = o["longestEdge"];
    }
    if (o.contains("targetMb")) {
      double mb = o["targetMb"].is_number() ? o["targetMb"].get<double>() : -1;
      // The 1e-9 slack accepts values that are stored just outside the bounds. The value is then
      // rounded to one decimal: 2.34 becomes 2.3 and 9.96 becomes 10.0, while 10.04 is refused.
      if (!(mb >= 0.1 - 1e-9 && mb <= 10 + 1e-9)) bad("The target size is 0.1 to 10 MB per image.");
      job.settings.target_mb = std::round(mb * 10) / 10;
    }
  }
  if (body.contains("contactSheet")) {
    if (!body["contactSheet"].is_boolean()) bad("“contactSheet” is true or false.");
    job.contact_sheet = body["contactSheet"];
  }
  job.id = job_id();
  job.owner = user.id;
  job.created = Clock::now();
  // The ZIP name is "zavo-<mode word>-<UTC yyyymmdd-hhmmss>-<six id characters>.zip".
  char stamp[32];
  auto seconds = Clock::to_time_t(job.created);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  job.zip_name =
      std::string("zavo-") + mode_word(job.mode) + "-" + stamp + "-" + job.id.substr(4, 6) + ".zip";
  std::lock_guard lock(mutex_);
  // Only queued and building jobs count toward the limit. Counting and inserting happen under the
  // same lock, so two concurrent creates cannot both pass the check.
  int waiting = 0;
  for (auto& [id, other] : jobs_)
    waiting += other.owner == user.id && (other.state == "queued" || other.state == "building");
  if (waiting >= kMaxWaiting)
    refuse(Refusal::too_many, "You have " + std::to_string(waiting) +
                                  " exports waiting. Let them finish or cancel some first.");
  // The row is written before queueing. The worker cannot pick up the job until this lock is
  // released on return.
  persist(job);
  queue_.push_back(job.id);
  // The answer is built before the job is moved into the map, because `job` is empty after the
  // move.
  json answer = job_json(job);
  jobs_[job.id] = std::move(job);
  wake_.notify_all();
  return {{"job", answer}, {"jobs", jobs_json(user.id)}};
}

// Does not touch jobs_, so mutex_ is not taken. An id that is not found yields a record marked
// missing with empty fields, while any other refusal is thrown on to the caller.
json Exports::preflight(const std::string& ids_text, const User& user) const {
  auto ids = id_list(ids_text);
  if (ids.size() > static_cast<std::size_t>(kMaxZipItems))
    bad("The selection check looks at up to " + std::to_string(kMaxZipItems) + " images.");
  json records = json::array();
  int review = 0;
  for (auto& id : ids) {
    json record = {{"id", id},
                   {"title", ""},
                   {"missing", true},
                   {"artists", json::array()},
                   {"status", ""},
                   {"sourceState", nullptr},
                   {"paths", json::array()}};
    try {
      json asset = store_.asset(id, user);
      const json& m = asset["metadata"];
      record["title"] = m.value("title", "");
      record["artists"] = m.value("artists", json::array());
      record["status"] = m.value("status", "");
      record["sourceState"] = asset["sourceState"];
      record["missing"] =
          asset["sourceState"].is_object() && asset["sourceState"].value("state", "") == "missing";
      // The original of the current revision (files list the newest revision first).
      if (const json* main = find_file(asset, [](const json& f) { return f["role"] == "Main"; }))
        record["paths"].push_back((*main)["path"]);
    } catch (const DomainError& e) {
      if (e.refusal != Refusal::not_found) throw;
    }
    bool changed =
        record["sourceState"].is_object() && record["sourceState"].value("state", "") == "changed";
    // A record needs review when it is missing, has no artists, is not "Approved", or has a
    // changed source. For example, an approved asset with artists whose sourceState is "changed"
    // still counts.
    record["needsReview"] = record["missing"].get<bool>() || record["artists"].empty() ||
                            record["status"] != "Approved" || changed;
    review += record["needsReview"].get<bool>();
    records.push_back(record);
  }
  return {{"records", records}, {"needsReview", review}};
}

// The caller must hold mutex_, and the returned reference points into jobs_. Another user's job
// gets the same not-found answer as an unknown id.
Exports::Job& Exports::owned(const json& body, const User& user) {
  if (!body.is_object() || !body.contains("id") || !body["id"].is_string())
    bad("Name the export: {\"id\": …}.");
  for (auto& [key, value] : body.items())
    if (key != "id") bad("Unknown member “" + key + "”.");
  auto it = jobs_.find(body["id"].get<std::string>());
  if (it == jobs_.end() || it->second.owner != user.id)
    refuse(Refusal::not_found,
           "There is no export with the id “" + body["id"].get<std::string>() + "”.");
  return it->second;
}

json Exports::cancel(const json& body, const User& user) {
  std::lock_guard lock(mutex_);
  Job& job = owned(body, user);
  // A queued job ends at once. Removing it from queue_ also means the worker never pops it, and
  // the worker skips any job that is not queued anyway.
  if (job.state == "queued") {
    queue_.erase(std::remove(queue_.begin(), queue_.end(), job.id), queue_.end());
    job.state = "cancelled";
    persist(job);
  } else if (job.state == "building") {
    // For a building job, only the flag the build checks is raised. finish records the final state
    // once build returns.
    job.state = "cancelling";
    *job.cancel = true;
    persist(job);
  } else if (job.state != "cancelling") {
    refuse(Refusal::conflict, "This export has already ended (" + job.state + ").");
  }
  return {{"job", job_json(job)}, {"jobs", jobs_json(user.id)}};
}

json Exports::remove(const json& body, const User& user) {
  std::lock_guard lock(mutex_);
  Job& job = owned(body, user);
  if (job.state != "ready" && job.state != "failed" && job.state != "cancelled")
    refuse(Refusal::conflict, "Cancel the export before deleting its staging.");
  // The id is copied because forget erases the job, which leaves the `job` reference dangling.
  std::string id = job.id;
  forget(id);
  return {{"removed", id}, {"jobs", jobs_json(user.id)}};
}

json Exports::open(const json& body, const User& user, bool studio_user) {
  // Refused for a studio user, because opening a folder only makes sense on the machine that holds
  // the staging folder.
  if (studio_user)
    refuse(Refusal::forbidden, "The staging folder is on the studio server, not on this computer.");
  fs::path dir;
  {
    std::lock_guard lock(mutex_);
    Job& job = owned(body, user);
    // The lock is held only to find the folder. The existence check and the spawn run after it is
    // released.
    dir = folder(job);
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    refuse(Refusal::conflict,
           "This export has no staging folder (it failed, was cancelled or removed).");
  auto started = spawn_detached({settings_.opener, dir.string()});
  if (!started)
    refuse(Refusal::failed, "The staging folder could not be opened: " + started.error());
  return {{"ok", true}, {"folder", dir.string()}};
}

Exports::Download Exports::download(const std::string& id, const User& user) {
  fs::path file;
  std::string name;
  {
    std::lock_guard lock(mutex_);
    Job& job = owned({{"id", id}}, user);
    // Readiness is checked under the lock. Whether the file still exists is checked after the lock
    // is released.
    if (job.state != "ready")
      refuse(Refusal::conflict, "This export is not ready to download (" + job.state + ").");
    file = folder(job) / job.zip_name;
    name = job.zip_name;
  }
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    refuse(Refusal::gone, "This export's ZIP is gone; create the export again.");
  return {file, name};
}

json Exports::control(const json& body) {
  {
    std::lock_guard lock(mutex_);
    // While hold_ is set, the worker leaves queued jobs waiting. itemDelayMs is clamped to 0–60000
    // and slept before each item of a build.
    if (body.contains("hold")) hold_ = body["hold"].get<bool>();
    if (body.contains("itemDelayMs"))
      item_delay_ms_ = std::clamp(body["itemDelayMs"].get<int>(), 0, 60000);
    if (body.contains("ageHours")) {
      // Every job's creation time is moved back by the clamped age (0 to 8760 hours) and stored,
      // so the sweep below can expire them at once.
      auto age = std::chrono::hours(std::clamp(body["ageHours"].get<int>(), 0, 24 * 365));
      for (auto& [id, job] : jobs_) {
        job.created -= age;
        persist(job);
      }
    }
  }
  wake_.notify_all();
  // Called after the block so that mutex_ is free, since sweep locks it itself.
  sweep();
  return {{"ok", true}};
}

void Exports::work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Waiting at most ten minutes means a timeout or a hold falls through to a sweep, so old
    // exports expire even when nothing is queued.
    wake_.wait_for(lock, std::chrono::minutes(10),
                   [&] { return stopping_ || (!hold_ && !queue_.empty()); });
    if (stopping_) break;
    if (hold_ || queue_.empty()) {
      // The lock is released because sweep takes mutex_ itself.
      lock.unlock();
      sweep();
      lock.lock();
      continue;
    }
    std::string id = queue_.front();
    queue_.pop_front();
    auto it = jobs_.find(id);
    // A job cancelled or forgotten since it was queued is skipped.
    if (it == jobs_.end() || it->second.state != "queued") continue;
    it->second.state = "building";
    persist(it->second);
    // The build works on a copy, outside the lock, so API calls keep running. The copy's cancel
    // points to the same flag, so cancel and the destructor still reach it.
    Job copy = it->second;
    lock.unlock();
    auto built = build(copy);
    finish(id, built);
    lock.lock();
  }
}

// Does nothing if the job is no longer listed.
void Exports::finish(const std::string& id, const Result<Built>& built) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return;
  Job& job = it->second;
  std::error_code ec;
  if (built) {
    job.state = "ready";
    job.receipt = built->receipt;
    job.zip_bytes = built->zip_bytes;
    job.progress = 1;
    job.error.clear();
  } else {
    fs::remove_all(folder(job), ec);
    // A cancel only counts as cancelled when the server is not stopping. A raised flag during
    // shutdown gives the same failed state and message as load gives.
    bool cancelled = job.cancel->load() && !stopping_;
    job.state = cancelled ? "cancelled" : "failed";
    job.error = cancelled   ? ""
                : stopping_ ? "The server stopped before this export was finished. Create it again."
                            : built.error();
  }
  persist(job);
}

// `job` is a copy of the listed job. Any earlier folder for this id is removed first, so a rebuild
// starts empty, and all work files go under ".work".
Result<Exports::Built> Exports::build(Job job) {
  const fs::path dir = folder(job), work = dir / ".work";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(work, ec);
  if (ec) return Error{"Cannot create the staging folder: " + os_error_text(ec)};
  const User* owner = store_.user_by_id(job.owner);
  if (!owner) return Error{"The export's owner is no longer a user of this library."};
  // Takes mutex_ only for the moment of the update. It does nothing if the job has been forgotten.
  auto progress = [&](double done) {
    std::lock_guard lock(mutex_);
    if (auto it = jobs_.find(job.id); it != jobs_.end()) it->second.progress = done;
  };

  json files = json::array();
  std::vector<ZipEntry> entries;
  std::vector<SheetEntry> sheet;
  // The names of the two generated entries are reserved up front, so no item can take them.
  std::set<std::string> taken = {"delivery-receipt.json", "contact-sheet.jpg"};
  std::vector<files::Fd> pinned;  // the originals read, open until the ZIP is written
  // Preparing the items fills the first 60% of progress and writing the ZIP the rest. With 5
  // items, the second one done gives 0.6 × 2 / 5 = 0.24.
  const double prepare_share = 0.6;
  for (std::size_t i = 0; i < job.ids.size(); ++i) {
    // The cancel flag is checked before each item and again before the ZIP is written.
    if (job.cancel->load()) return Error{kZipCancelled};
    if (item_delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(item_delay_ms_));
    const std::string& asset_id = job.ids[i];
    json asset;
    try {
      asset = store_.asset(asset_id, *owner);
    } catch (const DomainError& e) {
      if (e.refusal != Refusal::not_found) return Error{e.message};
      return Error{"The asset " + quoted(asset_id) + " is no longer in the library."};
    }
    // Falls back to the asset id when there is no title.
    const std::string title = asset["metadata"].value("title", asset_id);
    const json* main = find_file(asset, [](const json& f) { return f["role"] == "Main"; });
    if (!main) return Error{quoted(title) + " has no file to deliver."};
    const json* source = main;
    // Previews of formats that are not pictures are made from the "Flattened preview" of the same
    // revision as the main file, never from the main file itself.
    if (job.mode == "preview" && !is_picture_format((*main)["format"])) {
      source = find_file(asset, [&](const json& f) {
        return f["revision_id"] == (*main)["revision_id"] && f["role"] == "Flattened preview";
      });
      if (!source)
        return Error{quoted(title) + " (" + plain_name((*main)["path"]) +
                     ") has no picture to convert into a preview."};
    }
    const std::string source_name = plain_name((*source)["path"]);
    const std::string label = quoted(title) + " (" + source_name + ")";
    auto file = store_.file((*source)["id"]);
    if (!file) return Error{label + " could not be added: the file is not in the catalog."};
    // The asset's sourceState "missing" blocks the item only when the main file itself is
    // delivered. A flattened preview is judged by its own catalog entry.
    if (file->missing || (asset["sourceState"].is_object() &&
                          asset["sourceState"].value("state", "") == "missing" && source == main))
      return Error{label + " could not be added: the source file is missing."};
    if (auto made = previews_.ensure_source(*file); !made)
      return Error{label + " could not be added: " + made.error()};
    // Read only through a descriptor opened beneath the library's folders: a link that leads
    // out of them is refused, however it got there.
    auto opened = files::OriginalRoots::open(file->recipe.disk_path);
    if (!opened) return Error{label + " could not be added: " + opened.error()};
    // `original` holds the bare descriptor number. Moving its owner into `pinned` keeps that
    // descriptor open until build returns, and write_zip reads it then.
    const Source original(opened->get());
    pinned.push_back(std::move(*opened));

    ZipEntry entry;
    entry.label = label;
    json record = {{"assetId", asset_id},
                   {"title", title},
                   {"sourceFileId", file->id},
                   {"sourcePath", (*source)["path"]},
                   {"metadataVersion", asset["version"]},
                   {"pdfOptimization", nullptr}};
    // The position prefix keeps work files apart even when two items share a name, for example
    // "3-preview.jpg".
    const std::string prefix = std::to_string(i + 1) + "-";
    // The full name goes into the receipt only when it had to be cut for the ZIP.
    if (shortened(source_name) != source_name) record["originalName"] = source_name;
    // The "jpeg" format gets the "jpg" extension; "webp" and "png" are used as they are.
    const std::string ext = job.settings.format == "jpeg" ? "jpg" : job.settings.format;
    if (job.mode == "preview") {
      entry.name = unique_name(shortened(with_extension(source_name, ext)), taken);
      entry.file = work / (prefix + "preview." + ext);
      auto converted = convert_preview(original, entry.file, job.settings);
      if (!converted) return Error{label + " could not be converted: " + converted.error()};
      record["exportDimensions"] = {{"width", converted->width}, {"height", converted->height}};
      record["quality"] = converted->quality;
    } else {
      entry.name = unique_name(shortened(source_name), taken);
      // Originals and PDFs are read straight from the opened descriptor, with no copy in the work
      // folder.
      entry.fd = original.fd;
      json dims = {{"width", (*source).value("width", json())},
                   {"height", (*source).value("height", json())}};
      // The size read from the picture itself replaces the catalog's width and height when it can
      // be read.
      if (is_picture_format(file->recipe.format))
        if (auto size = picture_size(original))
          dims = {{"width", size->first}, {"height", size->second}};
      record["exportDimensions"] = dims;
      if (job.mode == "pdf") {
        // In PDF mode, a file that is not a PDF is delivered as it is, with its status recorded in
        // the receipt.
        if (file->recipe.format != "PDF") {
          record["pdfOptimization"] = {{"status", "not a PDF"}};
        } else {
          fs::path optimized = work / (prefix + "optimized.pdf");
          // The descriptor's own name in /proc reaches the opened file and nothing else.
          auto outcome = optimize_pdf("/proc/self/fd/" + std::to_string(original.fd), optimized);
          if (!outcome) return Error{label + " could not be optimised: " + outcome.error()};
          record["pdfOptimization"] = {{"status", outcome->status},
                                       {"bytesBefore", outcome->bytes_before},
                                       {"bytesAfter", outcome->bytes_after}};
          // Only the "optimized" status switches the entry to the new file. Any other status keeps
          // the original descriptor.
          if (outcome->status == "optimized") {
            entry.file = optimized;
            entry.fd = -1;
          }
        }
      }
    }
    // The size and hash are taken from exactly what will be zipped. write_zip reads it again and
    // refuses the job if either differs.
    const Source delivered = entry.fd >= 0 ? Source(entry.fd) : Source(entry.file);
    entry.bytes = size_of(delivered, ec);
    if (ec) return Error{label + " could not be added: " + os_error_text(ec)};
    auto hash = entry.fd >= 0 ? zavo::sha256_file(entry.fd) : zavo::sha256_file(entry.file);
    if (!hash) return Error{label + " could not be added: " + hash.error()};
    entry.sha256 = *hash;
    // Puts the ZIP name, size and hash together with the item's receipt fields in one record.
    json head = {{"name", entry.name}, {"bytes", entry.bytes}, {"sha256", entry.sha256}};
    head.update(record);
    record = std::move(head);
    if (job.contact_sheet) {
      // The sheet shows the delivered picture, or for originals without one (PSD, PDF) the
      // flattened preview beside them; a file with neither is left off the sheet.
      std::optional<Source> picture;
      if (job.mode == "preview" || is_picture_format(file->recipe.format)) {
        // A preview is shown from its converted file. A picture original is shown from the same
        // descriptor that is delivered.
        picture = job.mode == "preview" ? Source(entry.file) : original;
      } else if (const json* flat = find_file(asset, [&](const json& f) {
                   return f["revision_id"] == (*main)["revision_id"] &&
                          f["role"] == "Flattened preview";
                 })) {
        auto flat_file = store_.file((*flat)["id"]);
        if (flat_file && !flat_file->missing && previews_.ensure_source(*flat_file))
          if (auto flat_opened = files::OriginalRoots::open(flat_file->recipe.disk_path)) {
            picture = Source(flat_opened->get());
            pinned.push_back(std::move(*flat_opened));
          }
      }
      // The sheet labels each picture with its name inside the ZIP.
      if (picture) sheet.push_back({*picture, entry.name});
    }
    files.push_back(record);
    entries.push_back(std::move(entry));
    progress(prepare_share * double(i + 1) / double(job.ids.size()));
  }

  json receipt = {{"title", "Delivery receipt · exact sources and output sizes"},
                  {"export", job.id},
                  {"mode", job.mode},
                  {"created", iso_utc(job.created)},
                  {"builtAt", now_iso()},
                  {"files", files}};
  // The conversion options apply only to previews, so only previews record them in the receipt.
  if (job.mode == "preview")
    receipt["options"] = {{"format", job.settings.format},
                          {"longestEdge", job.settings.longest_edge},
                          {"targetMb", job.settings.target_mb}};
  // The sheet is skipped when no item had a picture, because make_contact_sheet refuses an empty
  // list.
  if (job.contact_sheet && !sheet.empty()) {
    ZipEntry entry;
    entry.name = "contact-sheet.jpg";
    entry.label = "The contact sheet";
    entry.file = work / entry.name;
    auto made = make_contact_sheet(sheet, entry.file);
    if (!made) return Error{"The contact sheet could not be made: " + made.error()};
    entry.bytes = static_cast<std::int64_t>(fs::file_size(entry.file, ec));
    auto hash = zavo::sha256_file(entry.file);
    if (ec || !hash) return Error{"The contact sheet could not be added."};
    entry.sha256 = *hash;
    receipt["contactSheet"] = {
        {"name", entry.name},
        {"bytes", entry.bytes},
        {"sha256", entry.sha256},
        {"exportDimensions", {{"width", made->first}, {"height", made->second}}}};
    entries.push_back(std::move(entry));
  }
  ZipEntry receipt_entry;
  receipt_entry.name = "delivery-receipt.json";
  receipt_entry.label = "The delivery receipt";
  // The receipt is the only entry here that asks for compression. Its text must outlive write_zip,
  // which reads it from this string without copying it.
  receipt_entry.text = receipt.dump(2);
  receipt_entry.compress = true;
  entries.push_back(std::move(receipt_entry));

  if (job.cancel->load()) return Error{kZipCancelled};
  const fs::path target = dir / job.zip_name;
  auto written = write_zip(
      target, entries, [&](double done) { progress(prepare_share + (1 - prepare_share) * done); },
      *job.cancel);
  // The work folder is removed whether or not the ZIP was written. On failure, finish also removes
  // the whole job folder.
  fs::remove_all(work, ec);
  if (!written) return Error{written.error()};
  Built built;
  built.receipt = receipt;
  built.zip_bytes = static_cast<std::int64_t>(fs::file_size(target, ec));
  return built;
}

}  // namespace zavo::vaultsim
