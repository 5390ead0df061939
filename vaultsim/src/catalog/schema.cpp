/*
 * Defines the catalog's SQLite tables and its two FTS5 indexes, and splits an asset's JSON
 * document into the texts those indexes hold. It also maps stored picture-style numbers back to
 * the enum and turns a reported share path into a path on disk. Every statement uses IF NOT
 * EXISTS, so create_schema can run on each start against an existing database.
 */
#include "catalog/schema.h"

#include <algorithm>

#include "files/names.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;
using json = nlohmann::json;

PictureStyle style_from_int(int value) {
  // Values below zero or above PictureStyle::map become landscape. This includes the negative
  // style stored for files that carry no picture recipe.
  if (value < 0 || value > static_cast<int>(PictureStyle::map)) return PictureStyle::landscape;
  return static_cast<PictureStyle>(value);
}

SearchText search_text(const json& doc) {
  // Text search covers the title, every metadata value and, separately, suggested tags.
  SearchText text;
  const json& m = doc["metadata"];
  text.title = m.value("title", "");
  for (auto& [key, value] : m.items()) {
    // These three keys are left out of the body. The title has its own column, and the scene
    // summary and visual themes go to the separate stemmed index.
    if (key == "title" || key == "sceneSummary" || key == "visualThemes") continue;
    if (value.is_string()) text.body += value.get<std::string>() + " ";
    if (value.is_array())
      for (auto& v : value) {
        if (v.is_string()) text.body += v.get<std::string>() + " ";
        // Subject objects contribute only their species; their counts are not indexed.
        if (v.is_object() && v.contains("species"))
          text.body += v["species"].get<std::string>() + " ";
      }
  }
  // Each value is followed by a space, so neighbouring values never merge into one token.
  for (auto& s : doc["suggestions"]) text.suggested += s["value"].get<std::string>() + " ";
  text.summary = m.value("sceneSummary", "");
  for (auto& t : m["visualThemes"]) text.themes += t.get<std::string>() + " ";
  return text;
}

fs::path disk_path(const fs::path& share_root, const std::string& path) {
  // Drops the "/share/Art/" prefix, which is kShareRoot plus its slash. For example,
  // "/share/Art/Env/a.png" becomes "Env/a.png". std::min keeps a shorter path from throwing; such
  // a path becomes empty.
  std::string rel = path.substr(std::min(path.size(), std::string(kShareRoot).size() + 1));
  // When disk_path_of gives no on-disk name for the relative path, that path is used as it stands
  // under share_root.
  return share_root / files::disk_path_of(rel).value_or(fs::path(rel));
}

void create_schema(Database& db) {
  // Both FTS tables are keyed by the asset's rowid, which write_asset reuses when it replaces
  // their rows. asset_text folds diacritics. asset_meaning applies Porter stemming, so inflected
  // forms of a word match one another.
  db.exec(R"SQL(
    CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS users(id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE,
                                     role TEXT NOT NULL, position INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS assets(rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,
                                      version INTEGER NOT NULL, doc TEXT NOT NULL);
    CREATE VIRTUAL TABLE IF NOT EXISTS asset_text USING fts5(title, body, suggested,
                                      tokenize = 'unicode61 remove_diacritics 2');
    CREATE VIRTUAL TABLE IF NOT EXISTS asset_meaning USING fts5(summary, themes,
                                      tokenize = 'porter unicode61');
    CREATE TABLE IF NOT EXISTS files(id TEXT PRIMARY KEY, asset_id TEXT NOT NULL,
                                     path TEXT NOT NULL, format TEXT NOT NULL, width INTEGER,
                                     height INTEGER, style INTEGER, seed INTEGER, title TEXT,
                                     generation INTEGER NOT NULL DEFAULT 1,
                                     missing INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE IF NOT EXISTS history(seq INTEGER PRIMARY KEY AUTOINCREMENT,
                                       asset_id TEXT NOT NULL, version_before INTEGER NOT NULL,
                                       version_after INTEGER NOT NULL, before TEXT NOT NULL,
                                       after TEXT NOT NULL, actor TEXT NOT NULL,
                                       at TEXT NOT NULL, kind TEXT NOT NULL);
    CREATE INDEX IF NOT EXISTS history_by_asset ON history(asset_id, seq);
    CREATE TABLE IF NOT EXISTS stars(user_id TEXT NOT NULL, asset_id TEXT NOT NULL,
                                     PRIMARY KEY(user_id, asset_id));
    CREATE TABLE IF NOT EXISTS terms(id TEXT PRIMARY KEY, field TEXT NOT NULL, name TEXT NOT NULL,
                                     aliases TEXT NOT NULL, definition TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS personal(user_id TEXT PRIMARY KEY, version INTEGER NOT NULL,
                                        layout TEXT NOT NULL, recents TEXT NOT NULL,
                                        basket TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS collections(id TEXT PRIMARY KEY, name TEXT NOT NULL,
                                           filters TEXT NOT NULL, owner TEXT NOT NULL,
                                           created TEXT NOT NULL);
  )SQL");
}

}  // namespace zavo::vaultsim
