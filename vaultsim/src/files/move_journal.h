// The journal of moves of originals: every move (into recovery, back from it, a purge) is written
// as an intent and made durable before the file moves, and marked done once the catalog and the
// recovery list say where the file is. At start the unfinished intents are settled from the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/db.h"
#include "zavo/result.h"

namespace zavo::vaultsim::files {

struct Move {
  std::int64_t seq = 0;
  std::string kind;                // "remove", "retire", "restore" or "purge"
  std::string operation;           // the removal or retirement whose copy moves
  std::size_t copy = 0;            // the copy's place in that operation
  std::string by;                  // the restore or purge carrying it out; empty for a removal
  std::filesystem::path from, to;  // `to` is empty for a purge, which deletes `from`
};

// Where an interrupted move left the file.
enum class Landing {
  before,  // still at `from` (and nothing of it at `to`): the move did not happen
  after,   // at `to` only (a purge: gone)
  lost,    // at neither place
};

class MoveJournal {
 public:
  // Keeps its table in `db`, beside the operations it belongs to.
  explicit MoveJournal(Database& db);

  // Records the intent and answers it with its sequence number. Durable when this returns.
  std::int64_t intend(Move move);
  // Marks the move done; callers do this in the transaction that records its outcome.
  void done(std::int64_t seq);
  // Intents not marked done, oldest first.
  std::vector<Move> unfinished();

 private:
  Database& db_;
};

// Carries out a move: a hard link at `to` (never replacing a file there), then the unlink of
// `from`; a purge unlinks `from`. `step` runs after each step ("linked", "moved").
Result<void> carry_out(const Move& move, const std::function<void(const char*)>& step);

// Reads what the disk says of an unfinished move and finishes a half-done one: a link made at
// `to` whose `from` still names the same file loses its `from`.
Landing settle(const Move& move);

}  // namespace zavo::vaultsim::files
