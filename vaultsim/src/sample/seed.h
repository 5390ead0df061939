// sample/ owns the generated sample library. Only start-up and tests include it.
//
// The sample library: a deterministic generated catalog (records, files with their
// picture recipes, vocabulary, users, stars, saved searches).
#pragma once

#include "base/db.h"

namespace zavo::vaultsim {

// Fills an empty catalog with `records` artworks whose files are reported under /share/Art.
// Runs in one transaction.
void seed_library(Database& db, int records, bool small_images);

// Turns some sample records into exact copies and near variants of others and plans loose copies
// (meta "sample_copies": [{path, of: file id}]); part of seeding.
void seed_duplicates(Database& db, int records);

}  // namespace zavo::vaultsim
