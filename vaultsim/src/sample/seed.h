// sample/ owns the generated sample library. Only start-up and tests include it.
//
// The sample library: schema and a deterministic generated catalog (records, files with their
// picture recipes, vocabulary, users, stars, saved searches).
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/db.h"
#include "files/pictures.h"

namespace zavo::vaultsim {

void create_schema(Database& db);

// Fills an empty catalog with `records` artworks whose files live under `share_root` on disk
// (reported as /share/Art/...). Runs in one transaction.
void seed_library(Database& db, int records, bool small_images);

// Turns some sample records into exact copies and near variants of others and plans loose copies
// (meta "sample_copies": [{path, of: file id}]); part of seeding.
void seed_duplicates(Database& db, int records);

// The on-disk location of a reported "/share/Art/..." path, its names read back as the API shows
// them (files/names.h).
std::filesystem::path disk_path(const std::filesystem::path& share_root, const std::string& path);

// What full-text search indexes for one asset document.
struct SearchText {
  std::string title, body, suggested, summary, themes;
};
SearchText search_text(const nlohmann::json& doc);

// Stored picture recipe values.
PictureStyle style_from_int(int value);

}  // namespace zavo::vaultsim
