#include "base/db.h"

namespace zavo::vaultsim {

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK)
    throw DbError(std::string("SQL prepare failed: ") + sqlite3_errmsg(db));
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the viewed buffer only has to outlive this
  // call.
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DbError(std::string("SQL step failed: ") + sqlite3_errmsg(db_));
}

void Statement::reset() {
  // Clearing the bindings after the reset means a parameter left unbound on the next run is NULL,
  // not the old value.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

std::int64_t Statement::int_at(int column) const {
  return sqlite3_column_int64(stmt_, column);
}
double Statement::double_at(int column) const {
  return sqlite3_column_double(stmt_, column);
}
bool Statement::null_at(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
std::string Statement::text_at(int column) const {
  // A NULL column gives a null pointer, read as an empty string; the length comes from
  // column_bytes, so text holding NUL bytes is kept whole.
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(file.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A null handle means SQLite could not even allocate the connection, so there is no error text
    // to ask for.
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return Error{"Cannot open the catalog " + file.string() + ": " + message};
  }
  // A writer holding the lock makes other calls wait up to 5000 ms before they fail as busy.
  sqlite3_busy_timeout(db, 5000);
  std::unique_ptr<Database> database(new Database(db));
  try {
    database->exec("PRAGMA journal_mode=WAL");
    database->exec("PRAGMA synchronous=NORMAL");
    database->exec("PRAGMA foreign_keys=ON");
  } catch (const DbError& e) {
    // The unique_ptr closes the connection when this early return drops it.
    return Error{e.what()};
  }
  return database;
}

Database::~Database() {
  sqlite3_close(db_);
}

void Database::exec(const char* sql) {
  char* message = nullptr;
  // SQLite allocates the message; it is copied and freed before the throw so it does not leak.
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw DbError("SQL failed: " + text);
  }
}

}  // namespace zavo::vaultsim
