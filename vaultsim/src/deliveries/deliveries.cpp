/*
 * Sets up the deliveries service: opens deliveries.db in the data folder, creates its tables and
 * index if missing, and gives one database and one mutex to both the selection and the export
 * service.
 */
#include "deliveries/deliveries.h"

#include <cstdlib>

namespace zavo::vaultsim {
namespace fs = std::filesystem;

namespace {

// The program that shows a folder on this machine; ZAVO_VAULTSIM_OPENER replaces it (tests).
std::string folder_opener() {
  // An empty variable counts as unset.
  if (const char* chosen = std::getenv("ZAVO_VAULTSIM_OPENER"); chosen && *chosen) return chosen;
#ifdef __APPLE__
  return "open";
#else
  return "xdg-open";
#endif
}

}  // namespace

Deliveries::Deliveries(const fs::path& data_dir, Store& store, PreviewService& previews) {
  auto db = Database::open(data_dir / "deliveries.db");
  // Failure to open the database ends construction with the database's error text.
  if (!db) throw std::runtime_error(db.error());
  db_ = std::move(*db);
  db_->exec(
      "CREATE TABLE IF NOT EXISTS selections(id TEXT PRIMARY KEY, owner TEXT NOT NULL, name TEXT "
      "NOT NULL, items TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, created TEXT NOT NULL, "
      "updated TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS selections_owner ON selections(owner);"
      "CREATE TABLE IF NOT EXISTS exports(id TEXT PRIMARY KEY, owner TEXT NOT NULL, doc TEXT NOT "
      "NULL);");
  // Members are destroyed in reverse order of declaration, so both services go before the mutex
  // and database they reference.
  selections_ = std::make_unique<Selections>(*db_, db_mutex_, store);
  exports_ = std::make_unique<Exports>(*db_, db_mutex_, store, previews,
                                       Exports::Settings{data_dir / "exports", folder_opener()});
}

}  // namespace zavo::vaultsim
