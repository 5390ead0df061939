// The catalog's tables, what full-text search indexes of a record, and where a share path lies
// on disk: what the store and whoever fills a new catalog (the sample library) agree on.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "base/db.h"
#include "files/pictures.h"

namespace zavo::vaultsim {

// Where the share's files are reported: "/share/Art/...".
inline constexpr const char* kShareRoot = "/share/Art";

// Creates the catalog's tables where they do not exist yet.
void create_schema(Database& db);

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
