// Deliberate duplicates in the sample library, so that duplicate review has work: records whose
// files are exact copies of another record's, loose copies in other folders, near variants (the
// same picture with another caption drawn in) and a missing record whose file survives as a
// copy elsewhere.
#include <nlohmann/json.hpp>

#include <tuple>

#include "sample/seed.h"

namespace zavo::vaultsim {
using json = nlohmann::json;

namespace {

struct Candidate {
  std::int64_t rowid;
  std::string asset_id, file_id, path;
  json doc;
};

struct Recipe {
  std::int64_t width, height, style, seed;
  std::string title;
};

Recipe recipe_of(Database& db, const std::string& file_id) {
  auto q = db.prepare("SELECT width, height, style, seed, title FROM files WHERE id = ?");
  q.bind(1, file_id);
  q.step();
  return {q.int_at(0), q.int_at(1), q.int_at(2), q.int_at(3), q.text_at(4)};
}

// Gives `c`'s main file the picture recipe `r`; the record's metadata stays its own.
void use_recipe(Database& db, Candidate& c, const Recipe& r, bool missing = false) {
  db.prepare(
        "UPDATE files SET width = ?, height = ?, style = ?, seed = ?, title = ?, missing = ? "
        "WHERE id = ?")
      .bind(1, r.width)
      .bind(2, r.height)
      .bind(3, r.style)
      .bind(4, r.seed)
      .bind(5, r.title)
      .bind(6, std::int64_t(missing))
      .bind(7, c.file_id)
      .run();
  for (auto& f : c.doc["files"])
    if (f["id"] == c.file_id) {
      f["width"] = r.width;
      f["height"] = r.height;
    }
  if (missing) c.doc["sourceState"] = {{"state", "missing"}};
  db.prepare("UPDATE assets SET doc = ? WHERE rowid = ?")
      .bind(1, c.doc.dump())
      .bind(2, c.rowid)
      .run();
}

std::string name_of(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

void seed_duplicates(Database& db, int records) {
  // Records whose newest revision is one plain JPEG and whose source is in place.
  std::vector<Candidate> plain;
  std::optional<Candidate> missing;
  auto assets = db.prepare("SELECT rowid, id, doc FROM assets ORDER BY rowid");
  while (assets.step()) {
    Candidate c{assets.int_at(0), assets.text_at(1), "", "", json::parse(assets.text_at(2))};
    const std::string newest = c.doc["revisions"][0]["id"];
    int files = 0;
    for (auto& f : c.doc["files"])
      if (f["revision_id"] == newest) {
        ++files;
        if (f["role"] == "Main" && f["format"] == "JPEG") c.file_id = f["id"], c.path = f["path"];
      }
    if (files != 1 || c.file_id.empty()) continue;
    const json& state = c.doc["sourceState"];
    if (state.is_null())
      plain.push_back(std::move(c));
    else if (state.value("state", "") == "missing" && !missing)
      missing = std::move(c);
  }
  auto at = [&](std::size_t i) -> Candidate* { return i < plain.size() ? &plain[i] : nullptr; };
  json loose = json::array();

  // Three catalogued copies of one picture.
  if (at(2))
    for (std::size_t i : {1, 2}) use_recipe(db, plain[i], recipe_of(db, plain[0].file_id));
  // Four copies: two records and two loose files in other folders.
  if (at(4)) {
    use_recipe(db, plain[4], recipe_of(db, plain[3].file_id));
    for (const char* folder : {"/share/Art/Shared/archive/", "/share/Art/Exports/2023/"})
      loose.push_back({{"path", folder + name_of(plain[3].path)}, {"of", plain[3].file_id}});
  }
  // A sync client's pile of copies: more than one removal may take at once.
  if (at(5) && records >= 100)
    for (int k = 1; k <= 104; ++k) {
      std::string name = name_of(plain[5].path);
      name.insert(name.rfind('.'), " (" + std::to_string(k) + ")");
      loose.push_back({{"path", "/share/Art/Inbox/Phone sync/" + name}, {"of", plain[5].file_id}});
    }
  // Near variants: the same picture with another caption drawn in.
  for (auto [original, variant, caption] :
       {std::tuple{6, 7, " (print)"}, std::tuple{8, 9, " (alternate)"}})
    if (at(variant)) {
      Recipe r = recipe_of(db, plain[original].file_id);
      r.title += caption;
      use_recipe(db, plain[variant], r);
    }
  // A missing record whose file lives on as an unedited copy record elsewhere.
  if (at(11)) {
    if (!missing) {
      missing = plain[11];
      use_recipe(db, *missing, recipe_of(db, missing->file_id), true);
    }
    use_recipe(db, plain[10], recipe_of(db, missing->file_id));
  }
  db.prepare("INSERT OR REPLACE INTO meta(key, value) VALUES('sample_copies', ?)")
      .bind(1, loose.dump())
      .run();
}

}  // namespace zavo::vaultsim
