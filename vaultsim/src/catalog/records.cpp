/*
 * Formats the server's elapsed time for a `Server-Timing` header, and appends generated vocabulary
 * terms to the store. Each new term is written to the database inside one transaction and then
 * added to the in-memory term list.
 */
#include "catalog/records.h"

#include <cstdio>

#include "catalog/store.h"

namespace zavo::vaultsim {

std::string server_timing(std::chrono::steady_clock::time_point arrived) {
  // The steady clock measures elapsed time here, so changes to the wall clock cannot shorten or
  // stretch the value. The result is held as fractional milliseconds.
  auto elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - arrived);
  char text[48];
  // The value is rounded to two decimals, so 1.2345 ms becomes "app;dur=1.23". If the text ever
  // outgrew the 48-byte buffer, snprintf would truncate it rather than overrun.
  std::snprintf(text, sizeof text, "app;dur=%.2f", elapsed.count());
  return text;
}

Result<int> Store::grow_vocabulary(int count) {
  // The range is checked before any lock is taken, so a bad count never blocks other callers.
  if (count < 1 || count > 100000) return Error{"“count” must be from 1 to 100000."};
  // The exclusive lock on mutex_ is held for the whole call, so no reader sees terms_ while it is
  // being extended.
  std::unique_lock lock(mutex_);
  std::vector<Term> added;
  added.reserve(static_cast<std::size_t>(count));
  {
    std::lock_guard db_lock(db_mutex_);
    Transaction tx(*db_);
    auto next = db_->prepare("SELECT value FROM meta WHERE key = 'next_term'");
    // Numbering continues from the stored 'next_term' counter. When that row is absent, it starts
    // after the loaded terms: with 40 terms the first new id is term-0041.
    int number = next.step() ? std::stoi(next.text_at(0)) : static_cast<int>(terms_.size()) + 1;
    auto insert = db_->prepare(
        "INSERT INTO terms(id, field, name, aliases, definition) VALUES(?, ?, ?, ?, ?)");
    // `number` advances with every term, so after the loop it is one past the last id written, and
    // that is the value stored back as 'next_term'.
    for (int i = 0; i < count; ++i, ++number) {
      char id[32];
      std::snprintf(id, sizeof id, "term-%04d", number);
      // Names unique across the whole vocabulary, so they can never clash with a seeded term.
      std::string field(kTagFields[static_cast<std::size_t>(number) % kTagFields.size()]);
      std::string name = "Catalogue term " + std::to_string(number);
      Term term{id,
                field,
                name,
                "Generated term " + std::to_string(number) + " of the catalogue.",
                {"ct" + std::to_string(number)}};
      insert.bind(1, term.id)
          .bind(2, term.field)
          .bind(3, term.name)
          .bind(4, json(term.aliases).dump())
          .bind(5, term.definition)
          .run();
      added.push_back(std::move(term));
    }
    db_->prepare("INSERT OR REPLACE INTO meta(key, value) VALUES('next_term', ?)")
        .bind(1, std::to_string(number))
        .run();
    // terms_ is only extended after the commit returns, so an exception from any step leaves the
    // in-memory list unchanged.
    tx.commit();
  }
  for (auto& t : added) terms_.push_back(std::move(t));
  // Returns the vocabulary's new total size, not the number of terms added.
  return static_cast<int>(terms_.size());
}

}  // namespace zavo::vaultsim
