/*
 * Keeps a durable journal of file moves and carries the moves out on disk. intend writes the move
 * as a JSON row before carry_out makes a hard link at `to` and unlinks `from`. done marks the row
 * once its outcome is recorded. At start, unfinished returns the rows not marked done in seq
 * order, and settle decides from lstat where each one left its file, completing a move that was
 * linked but not yet unlinked.
 */
#include "files/move_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace zavo::vaultsim::files {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// lstat rather than stat, so a symbolic link at the path is examined itself and not its target.
// Any failure gives nullopt, a missing path included.
std::optional<struct stat> status_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Device and inode together identify a file, so two names that are hard links to the same file
// compare equal here.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

MoveJournal::MoveJournal(Database& db) : db_(db) {
  db_.exec(
      "CREATE TABLE IF NOT EXISTS moves(seq INTEGER PRIMARY KEY AUTOINCREMENT, doc TEXT NOT NULL, "
      "done INTEGER NOT NULL DEFAULT 0)");
}

std::int64_t MoveJournal::intend(Move move) {
  json doc = {{"kind", move.kind}, {"operation", move.operation}, {"copy", move.copy},
              {"by", move.by},     {"from", move.from.string()},  {"to", move.to.string()}};
  db_.prepare("INSERT INTO moves(doc) VALUES(?)").bind(1, doc.dump()).run();
  // The AUTOINCREMENT key of the row just inserted on this connection; this is the seq that done
  // and unfinished use.
  return sqlite3_last_insert_rowid(db_.handle());
}

void MoveJournal::done(std::int64_t seq) {
  db_.prepare("UPDATE moves SET done = 1 WHERE seq = ?").bind(1, seq).run();
}

std::vector<Move> MoveJournal::unfinished() {
  std::vector<Move> moves;
  auto rows = db_.prepare("SELECT seq, doc FROM moves WHERE done = 0 ORDER BY seq");
  while (rows.step()) {
    json doc = json::parse(rows.text_at(1));
    moves.push_back({rows.int_at(0), doc["kind"], doc["operation"], doc["copy"], doc["by"],
                     doc["from"].get<std::string>(), doc["to"].get<std::string>()});
  }
  return moves;
}

Result<void> carry_out(const Move& move, const std::function<void(const char*)>& step) {
  const std::string name = move.from.filename().string();
  if (move.to.empty()) {
    if (::unlink(move.from.c_str()) != 0)
      return Error{"Cannot delete " + name + ": " + os_error_text(errno)};
    step("moved");
    return {};
  }
  std::error_code ec;
  fs::create_directories(move.to.parent_path(), ec);
  // A hard link cannot replace an existing file, so no check-then-move race can overwrite one.
  if (::link(move.from.c_str(), move.to.c_str()) != 0) {
    if (errno == EEXIST) return Error{"A file already exists at " + move.to.string() + "."};
    return Error{"Cannot move " + name + ": " + os_error_text(errno)};
  }
  step("linked");
  // If `from` cannot be unlinked, the new link at `to` is removed so the failed move does not
  // leave the file under two names.
  if (::unlink(move.from.c_str()) != 0) {
    int err = errno;
    ::unlink(move.to.c_str());
    return Error{"Cannot move " + name + ": " + os_error_text(err)};
  }
  step("moved");
  return {};
}

Landing settle(const Move& move) {
  auto from = status_of(move.from);
  if (move.to.empty()) return from ? Landing::before : Landing::after;
  auto to = status_of(move.to);
  // Both names reach one inode, so carry_out stopped between "linked" and "moved". Two different
  // files at the two paths fall through to Landing::before.
  if (from && to && same_file(*from, *to)) {
    // Linked but not yet unlinked: the move goes on to its end.
    if (::unlink(move.from.c_str()) != 0) return Landing::before;
    return Landing::after;
  }
  // Only `to` exists, so both the link and the unlink happened.
  if (to && !from) return Landing::after;
  if (from) return Landing::before;
  // Neither path exists. A purge never gets here, because it returns above with after when `from`
  // is missing.
  return Landing::lost;
}

}  // namespace zavo::vaultsim::files
