// deliveries/ owns what leaves the vault: named selections, export jobs and the package parts
// (converted previews, contact sheets, the ZIP writer).
//
// Deliveries: named selections (a basket saved with fixed membership) and export jobs (ZIPs of
// converted previews, originals or optimised PDFs built in the background into a staging folder
// that expires after 24 hours). Both keep their records in their own catalog, deliveries.db.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/db.h"
#include "catalog/previews.h"
#include "catalog/store.h"
#include "deliveries/package.h"

namespace zavo::vaultsim {

class Selections {
 public:
  Selections(Database& db, std::mutex& db_mutex, const Store& store)
      : db_(db), db_mutex_(db_mutex), store_(store) {}

  json list(const User& user) const;
  json save(const json& body, const User& user);
  // The selection's items, each marked `missing` (no longer in the library, or its source is
  // gone) or `changed` (its record or main file changed since the selection was saved).
  json open(const std::string& id, const User& user) const;
  // {id, name} renames; {id, restore: false} archives; {id, restore: true} restores.
  json change(const json& body, const User& user);

  static constexpr std::size_t kMaxItems = 1000;

 private:
  json row_json(Statement& st) const;
  json load(const std::string& id, const User& user) const;

  Database& db_;
  std::mutex& db_mutex_;
  const Store& store_;
};

class Exports {
 public:
  struct Settings {
    std::filesystem::path staging_dir;
    std::string opener;  // program that opens a folder on this machine
    std::chrono::hours lifetime{24};
  };
  Exports(Database& db, std::mutex& db_mutex, Store& store, PreviewService& previews,
          Settings settings);
  ~Exports();

  // A ready export's ZIP: where it lies and the name it is downloaded under.
  struct Download {
    std::filesystem::path file;
    std::string name;
  };

  json list(const User& user);
  json create(const json& body, const User& user);
  // `ids`: the query's JSON list of asset ids.
  json preflight(const std::string& ids, const User& user) const;
  json cancel(const json& body, const User& user);
  // `studio_user`: signed in through studio mode, so the staging folder is not on their machine.
  json open(const json& body, const User& user, bool studio_user);
  json remove(const json& body, const User& user);
  Download download(const std::string& id, const User& user);

  // Test control: {hold} keeps queued jobs waiting; {itemDelayMs} slows each item down;
  // {ageHours} makes every job that many hours older and sweeps the expired ones.
  json control(const json& body);
  // Removes jobs whose staging has expired, with their folders.
  void sweep();

  static constexpr int kMaxZipItems = 100;
  static constexpr int kMaxPdfItems = 10;
  static constexpr int kMaxWaiting = 10;

 private:
  struct Job {
    std::string id, owner, mode, state = "queued", error, zip_name;
    std::vector<std::string> ids;
    PreviewSettings settings;
    bool contact_sheet = false;
    std::chrono::system_clock::time_point created;
    std::int64_t zip_bytes = 0;
    double progress = 0;
    json receipt;  // null until ready
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  };
  struct Built {
    json receipt;
    std::int64_t zip_bytes = 0;
  };

  json job_json(const Job& job) const;
  json jobs_json(const std::string& owner) const;  // with mutex_ held
  Job& owned(const json& body, const User& user);  // with mutex_ held
  void persist(const Job& job);                    // with mutex_ held
  void forget(const std::string& id);              // with mutex_ held
  void load();
  void work();
  Result<Built> build(Job job);
  void finish(const std::string& id, const Result<Built>& built);
  std::filesystem::path folder(const Job& job) const { return settings_.staging_dir / job.id; }

  Database& db_;
  std::mutex& db_mutex_;
  Store& store_;
  PreviewService& previews_;
  Settings settings_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, Job> jobs_;
  std::deque<std::string> queue_;
  bool stopping_ = false;
  bool hold_ = false;
  int item_delay_ms_ = 0;
  std::thread worker_;
};

// Owns the deliveries catalog and both services.
class Deliveries {
 public:
  // Opens (creating) DATA_DIR/deliveries.db and DATA_DIR/exports/.
  Deliveries(const std::filesystem::path& data_dir, Store& store, PreviewService& previews);

  Selections& selections() { return *selections_; }
  Exports& exports() { return *exports_; }

 private:
  std::unique_ptr<Database> db_;
  std::mutex db_mutex_;
  std::unique_ptr<Selections> selections_;
  std::unique_ptr<Exports> exports_;
};

// Count of characters (code points) in UTF-8 text.
std::size_t text_length(const std::string& text);

}  // namespace zavo::vaultsim
