/*
 * Fills a catalog with a sample library inside one transaction: five users with their personal
 * rows, the seed vocabulary as terms, `records` generated art records with files, search text and
 * stars, three saved collections and meta counters, then seed_duplicates. Each record draws from
 * its own Rng seeded from its number. Weighted tables choose its kind, status, format and source
 * state, style_for turns the kind into a picture style and aspect, and a Sampler fills metadata
 * fields from vocabulary names. Revisions are written newest first, each with a main file and, for
 * PSD, PDF and MP4, a preview file. Every file is both a JSON entry in the asset document and a
 * row in files.
 */
#include "sample/seed.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>

#include "base/rng.h"
#include "catalog/fields.h"
#include "catalog/schema.h"
#include "files/names.h"
#include "sample/vocabulary.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Plain pointers to string literals; each use wraps them in std::string before binding.
struct SampleUser {
  const char* id;
  const char* name;
  const char* role;
};

// One per role; the last (admin) is who a fresh local session is.
const SampleUser kUsers[] = {
    {"u-noor", "Noor Haddad", "viewer"},   {"u-tomasz", "Tomasz Wren", "contributor"},
    {"u-ines", "Ines Calder", "reviewer"}, {"u-ravi", "Ravi Okafor", "librarian"},
    {"u-elena", "Elena Marsh", "admin"},
};

// Works on a March-based year so the leap day falls last; 146097 is the day count of a 400-year
// Gregorian cycle. Day 0 traces as z 737365, era 5, doe 6880, yoe 18, doy 306, mp 10, giving month
// 1, day 1, and because m <= 2 the year moves up one.
std::string civil_date(int days_since_2019) {
  // Days to y-m-d (proleptic Gregorian), counting from 2019-01-01.
  int z = days_since_2019 + 17897 + 719468;  // 2019-01-01 is day 17897 of the Unix epoch
  int era = z / 146097;
  int doe = z - era * 146097;
  int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int y = yoe + era * 400;
  int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int mp = (5 * doy + 2) / 153;
  int d = doy - (153 * mp + 2) / 5 + 1;
  int m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

// Lowers byte by byte, so only ASCII letters change; a non-string value, such as null or a number,
// yields an empty string.
std::string text_lower(const json& value) {
  std::string text = value.is_string() ? value.get<std::string>() : std::string();
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Each run of non-alphanumeric bytes collapses to one dash, with none leading or trailing. "Logo /
// wordmark" becomes "logo-wordmark", and a title with "·" between words gets a single dash there,
// since the multibyte bytes are not alnum. An input with no letters or digits gives "untitled".
std::string slug(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::tolower(c));
    else if (!out.empty() && out.back() != '-')
      out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "untitled" : out;
}

// The options need not sum to 100. With weights {3, 1}, a roll of 2 returns the first, while a
// roll of 3 is not below 3, drops to 0 and returns the second. The back() fallback only matters if
// the roll exceeds the total.
template <typename T>
const T& weighted(Rng& rng, const std::vector<std::pair<T, int>>& options) {
  int total = 0;
  for (auto& o : options) total += o.second;
  int roll = rng.below(total);
  for (auto& o : options) {
    if (roll < o.second) return o.first;
    roll -= o.second;
  }
  return options.back().first;
}

// Holds candidate names per metadata field, built once per seeding run and shared by every record.
class Sampler {
 public:
  // Vocabulary terms are grouped by their field first. The four legacy fields are then assigned
  // wholesale, replacing any vocabulary names that shared those keys.
  Sampler() {
    for (auto& term : seed_vocabulary()) names_[term.field].push_back(term.name);
    for (const char* f : {"projects", "products", "platforms", "tags"})
      names_[f] = legacy_values(f);
  }
  // Uses operator[], so asking for an unknown field inserts and returns an empty list.
  const std::vector<std::string>& names(const std::string& field) { return names_[field]; }
  // Up to `count` distinct values of a field.
  json some(Rng& rng, const std::string& field, int count) {
    json list = json::array();
    auto& all = names_[field];
    // Gives up after count * 3 draws, so a small field or unlucky repeats can return fewer than
    // `count` values.
    for (int i = 0; i < count * 3 && static_cast<int>(list.size()) < count; ++i) {
      const std::string& v = rng.pick(all);
      if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
    }
    return list;
  }

 private:
  std::map<std::string, std::vector<std::string>> names_;
};

struct Style {
  PictureStyle style;
  int w, h;  // aspect, scaled later
  std::vector<std::string> themes;
};

// Kinds not matched below, such as Reference, Documentation and Unclassified, get one of four
// styles at random. Environment design and Keyframe spend an extra draw choosing forest or
// landscape.
Style style_for(const std::string& kind, Rng& rng) {
  if (kind == "Species art") return {PictureStyle::creature, 4, 3, {"Creature design"}};
  if (kind == "Character art") return {PictureStyle::portrait, 3, 4, {"Character portrait"}};
  if (kind == "Environment design" || kind == "Keyframe") {
    if (rng.chance(45)) return {PictureStyle::forest, 16, 9, {"Forest", "Mountains"}};
    return {PictureStyle::landscape, 16, 9, {"Mountains"}};
  }
  if (kind == "Flora design") return {PictureStyle::forest, 3, 2, {"Forest"}};
  if (kind == "Storyboard" || kind == "Motion trial")
    return {PictureStyle::storyboard, 16, 9, {"Storyboard"}};
  if (kind == "Map") return {PictureStyle::map, 4, 3, {}};
  if (kind == "Graphic" || kind == "Logo / wordmark" || kind == "Advertisement" ||
      kind == "Book cover" || kind == "Product mockup")
    return {PictureStyle::graphic,
            kind == "Book cover" ? 2 : 1,
            kind == "Book cover" ? 3 : 1,
            {"Graphic design"}};
  switch (rng.below(4)) {
    case 0:
      return {PictureStyle::landscape, 3, 2, {"Mountains"}};
    case 1:
      return {PictureStyle::creature, 4, 3, {"Creature design"}};
    case 2:
      return {PictureStyle::portrait, 4, 5, {"Character portrait"}};
    default:
      return {PictureStyle::graphic, 1, 1, {"Graphic design"}};
  }
}

// Titles lean on metadata already set on `m`, so it must run after the fields are filled.
// Environment titles fall back from locations to environments to a fixed word.
std::string make_title(const std::string& kind, const json& m, Rng& rng) {
  static const std::vector<std::string> adjectives = {
      "Dawn",   "Dusk",      "Quiet",      "Restless", "Ancient",
      "Young",  "Golden",    "Stormbound", "Hidden",   "Lantern-lit",
      "Frozen", "Wandering", "Sleeping",   "Midnight", "Sunlit"};
  static const std::vector<std::string> times = {"at dawn",         "at dusk",   "by moonlight",
                                                 "after the storm", "in spring", "in the rain"};
  auto first = [&](const char* field, const std::string& fallback) {
    return m[field].empty() ? fallback : m[field][0].get<std::string>();
  };
  if (kind == "Species art") return rng.pick(adjectives) + " " + first("species", "Dragon");
  if (kind == "Character art")
    return first("characters", "Captain Mira") + " · " +
           rng.pick(std::vector<std::string>{"portrait", "turnaround", "expression sheet",
                                             "pose study"});
  if (kind == "Environment design" || kind == "Keyframe")
    return first("locations", first("environments", "Mountains")) + " " + rng.pick(times);
  if (kind == "Flora design")
    return rng.pick(adjectives) + " " + first("flora", "Pines") + " grove";
  if (kind == "Storyboard" || kind == "Motion trial")
    return "Board " + std::to_string(1 + rng.below(40)) + ": " + first("locations", "Hollow Keep");
  if (kind == "Map") return "Map of " + first("locations", first("universes", "Emberfall"));
  if (kind == "Logo / wordmark") return first("universes", "Emberfall") + " wordmark";
  if (kind == "Book cover") return first("publications", "Art of Emberfall") + " cover";
  if (kind == "Advertisement") return first("campaigns", "Spring Sale") + " key visual";
  return rng.pick(adjectives) + " " + first("objects", first("species", "Lantern")) + " study";
}

// The kind and status weights each sum to 100. Format weights sum to 98, so JPEG wins 45 rolls in
// 98.
const std::vector<std::pair<std::string, int>> kKindWeights = {
    {"Species art", 16},    {"Character art", 14}, {"Environment design", 14},
    {"Keyframe", 6},        {"Storyboard", 6},     {"Motion trial", 3},
    {"Graphic", 6},         {"Advertisement", 4},  {"Map", 4},
    {"Logo / wordmark", 3}, {"Book cover", 3},     {"Product mockup", 3},
    {"Reference", 4},       {"Documentation", 3},  {"Flora design", 5},
    {"Unclassified", 6}};

const std::vector<std::pair<std::string, int>> kStatusWeights = {
    {"Approved", 30},         {"In review", 15}, {"Work in progress", 15}, {"Unreviewed", 20},
    {"Changes requested", 8}, {"Rejected", 5},   {"Archived", 7}};

const std::vector<std::pair<std::string, int>> kFormatWeights = {
    {"JPEG", 45}, {"PNG", 20}, {"TIFF", 12}, {"PSD", 9},
    {"MP4", 4},   {"PDF", 3},  {"EPS", 3},   {"ZIP", 2}};

// The empty state stands for "no source state" and takes 860 of 980 weight; it becomes a null
// sourceState in the document.
const std::vector<std::pair<std::string, int>> kSourceStates = {
    {"", 860},      {"changed", 20}, {"missing", 15},  {"quarantined", 15}, {"root-incomplete", 10},
    {"failed", 10}, {"queued", 25},  {"settling", 15}, {"running", 10}};

std::string extension(const std::string& format) {
  static const std::map<std::string, std::string> ext = {
      {"JPEG", "jpg"}, {"PNG", "png"}, {"TIFF", "tif"}, {"PSD", "psd"},
      {"MP4", "mp4"},  {"PDF", "pdf"}, {"EPS", "eps"},  {"ZIP", "zip"}};
  // map::at throws std::out_of_range for a format not listed, so any new format needs an entry
  // here.
  return ext.at(format);
}

// Prepared once per seeding run and rebound for every record and file instead of being prepared
// per insert.
struct SeedStatements {
  Statement asset, text, meaning, file;
  explicit SeedStatements(Database& db)
      : asset(db.prepare("INSERT INTO assets(rowid, id, version, doc) VALUES(?, ?, 1, ?)")),
        text(
            db.prepare("INSERT INTO asset_text(rowid, title, body, suggested) VALUES(?, ?, ?, ?)")),
        meaning(db.prepare("INSERT INTO asset_meaning(rowid, summary, themes) VALUES(?, ?, ?)")),
        file(db.prepare("INSERT INTO files(id, asset_id, path, format, width, height, style, seed, "
                        "title, missing)"
                        " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) {}
};

}  // namespace

// Everything from the users to seed_duplicates runs before tx.commit(), so the duplicate pass sees
// every record and lands in the same transaction.
void seed_library(Database& db, int records, bool small_images) {
  Transaction tx(db);
  Sampler sampler;
  SeedStatements st(db);

  int position = 0;
  auto add_user = db.prepare("INSERT INTO users(id, name, role, position) VALUES(?, ?, ?, ?)");
  auto add_personal = db.prepare(
      "INSERT INTO personal(user_id, version, layout, recents, basket) VALUES(?, 1, '{}', '[]', "
      "'[]')");
  // Positions follow the array order, 0 to 4.
  for (const auto& u : kUsers) {
    add_user.bind(1, std::string(u.id)).bind(2, std::string(u.name)).bind(3, std::string(u.role));
    add_user.bind(4, std::int64_t(position++)).run();
    add_personal.bind(1, std::string(u.id)).run();
  }

  auto add_term =
      db.prepare("INSERT INTO terms(id, field, name, aliases, definition) VALUES(?, ?, ?, ?, ?)");
  // Ids come out as term-0001 upwards. The final count feeds next_term in meta.
  int term_number = 0;
  for (const auto& term : seed_vocabulary()) {
    char id[32];
    std::snprintf(id, sizeof id, "term-%04d", ++term_number);
    add_term.bind(1, std::string(id)).bind(2, term.field).bind(3, term.name);
    add_term.bind(4, json(term.aliases).dump()).bind(5, term.definition).run();
  }

  const int long_edge = small_images ? 480 : 1600;
  const int huge_edge = small_images ? 800 : 3400;  // 3400² × 3 bytes, uncompressed: over 32 MiB
  // Huge files appear only in libraries of 100 or more records, and the zero guard also keeps the
  // modulo below from dividing by zero. With 200 records the step is max(60, 33) = 60, so records
  // 7, 67, 127 and 187 are huge.
  const int huge_every = records >= 100 ? std::max(60, records / 6) : 0;
  auto add_star = db.prepare("INSERT INTO stars(user_id, asset_id) VALUES(?, ?)");

  for (int n = 1; n <= records; ++n) {
    // A fresh Rng per record, seeded only from n, means one record's draws never shift another's.
    // Within a record every draw comes from this one rng, so adding or reordering a draw changes
    // the values of all later fields.
    Rng rng(0x5A70ull * 1000003ull + static_cast<std::uint64_t>(n));
    char id_text[32];
    std::snprintf(id_text, sizeof id_text, "ast-%06d", n);
    const std::string id = id_text;
    const std::string kind = weighted(rng, kKindWeights);
    Style style = style_for(kind, rng);

    json m = json::object();
    for (auto field : kMultiFields) m[std::string(field)] = json::array();
    // With `percent` chance, sets the field to between one and `max_count` distinct names;
    // otherwise the empty array from kMultiFields stays.
    auto maybe = [&](const char* field, int percent, int max_count) {
      if (rng.chance(percent)) m[field] = sampler.some(rng, field, 1 + rng.below(max_count));
    };
    maybe("universes", 85, 1);
    maybe("categories", 90, 1);
    maybe("productSlugs", 70, 1);
    maybe("campaigns", 30, 1);
    maybe("phases", 75, 1);
    maybe("deliverables", 40, 1);
    maybe("programs", 10, 1);
    maybe("expansions", 15, 1);
    maybe("components", 20, 1);
    maybe("gameModes", 20, 1);
    maybe("channels", 25, 2);
    maybe("venues", 8, 1);
    maybe("publications", 8, 1);
    maybe("intents", 70, 1);
    maybe("interviewees", 3, 1);
    maybe("guests", 4, 1);
    maybe("artists", 92, 2);
    maybe("studios", 85, 1);
    maybe("species", style.style == PictureStyle::creature ? 100 : 40, 2);
    maybe("characters", style.style == PictureStyle::portrait ? 100 : 30, 2);
    maybe("environments", style.style == PictureStyle::landscape ? 100 : 35, 2);
    // Forest pictures always end with exactly ["Forest"], overriding whatever the line above drew.
    if (style.style == PictureStyle::forest) m["environments"] = json::array({"Forest"});
    maybe("locations", 45, 1);
    maybe("objects", 35, 2);
    maybe("materials", 25, 1);
    maybe("fauna", 25, 1);
    maybe("flora", style.style == PictureStyle::forest ? 100 : 20, 2);
    maybe("groups", 15, 1);
    maybe("lore", 15, 1);
    maybe("colors", 90, 2);
    maybe("styles", 90, 1);
    maybe("techniques", 90, 1);
    maybe("objectives", 50, 1);
    maybe("projects", 50, 1);
    maybe("products", 40, 1);
    maybe("platforms", 30, 2);
    maybe("tags", 40, 2);
    if (rng.chance(12)) m["favoritedBy"] = json::array({rng.pick(kCurators)});
    m["kind"] = kind;

    const std::string status = weighted(rng, kStatusWeights);
    m["title"] = make_title(kind, m, rng);
    m["status"] = status;
    // Approved records score 80 plus five times a draw below 5, so a draw of 3 gives 95. Other
    // statuses step by five from 0.
    m["completion"] = rng.chance(15)         ? json(nullptr)
                      : status == "Approved" ? json(80 + 5 * rng.below(5))
                                             : json(5 * rng.below(19));
    m["creationOrigin"] =
        weighted(rng, std::vector<std::pair<std::string, int>>{
                          {"", 25}, {"100% human", 45}, {"Human + AI", 20}, {"AI", 10}});
    // The result is an offset from the day-zero base of civil_date, and revision dates count on
    // from it.
    const int day = rng.below(2370);
    m["created"] = civil_date(day);
    if (rng.chance(60)) {
      m["milestone"] =
          rng.pick(std::vector<std::string>{"Prototype", "Alpha", "Beta", "Launch", "Season 2"});
      m["milestoneRelation"] = rng.pick(std::vector<std::string>{"Before", "After", "At"});
    } else {
      m["milestone"] = "";
      m["milestoneRelation"] = "";
    }
    m["applicability"] = rng.chance(70) ? "Project specific" : "Reusable";
    m["quality"] =
        weighted(rng, std::vector<std::pair<std::string, int>>{
                          {"Unrated", 40}, {"Exploration", 25}, {"Production", 25}, {"Hero", 10}});
    m["performance"] = weighted(
        rng, std::vector<std::pair<std::string, int>>{
                 {"Untested", 60}, {"In testing", 15}, {"Proven", 15}, {"Underperformed", 10}});
    // Only tested records carry evidence, with a run number of 1000 + n so it differs per record.
    m["evidence"] = m["performance"] == "Untested"
                        ? std::string()
                        : "https://playtests.zavo.example/runs/" + std::to_string(1000 + n);
    m["notes"] =
        rng.chance(30)
            ? rng.pick(std::vector<std::string>{"Check the silhouette against the turnaround.",
                                                "Client asked for warmer light in the next pass.",
                                                "Credits confirmed with the art lead.",
                                                "Use as reference for the colour script.",
                                                "Layered source kept on the NAS."})
            : std::string();
    json subjects = json::array();
    for (auto& s : m["species"])
      if (rng.chance(70)) subjects.push_back({{"species", s}, {"count", 1 + rng.below(12)}});
    m["subjects"] = subjects;
    // With styles ["Watercolor"], kind "Species art", species ["Dragon"], no environments and
    // colors ["Teal"], this reads "A watercolor species art of dragon, lit in teal tones."
    // Character names are not lowered.
    std::string summary =
        "A " + (m["styles"].empty() ? std::string("painterly") : text_lower(m["styles"][0])) + " " +
        text_lower(kind) + " of " +
        (m["species"].empty() ? (m["characters"].empty() ? std::string("a quiet scene")
                                                         : m["characters"][0].get<std::string>())
                              : text_lower(m["species"][0])) +
        (m["environments"].empty() ? std::string()
                                   : " in the " + text_lower(m["environments"][0])) +
        ", lit in " + (m["colors"].empty() ? std::string("soft") : text_lower(m["colors"][0])) +
        " tones.";
    m["sceneSummary"] = summary;
    m["visualThemes"] = style.themes;
    m["reviewedFields"] =
        status == "Approved" ? json::array({"kind", "species", "artists"}) : json::array();

    // Half the records get suggestions. A suggestion is kept only if the value is not already on
    // the record and not already suggested, so zero to two survive.
    json suggestions = json::array();
    if (rng.chance(50)) {
      static const std::vector<std::string> suggest_fields = {
          "species", "characters", "styles", "techniques", "environments", "objectives"};
      for (int i = 0, count = 1 + rng.below(2); i < count; ++i) {
        const std::string& field = rng.pick(suggest_fields);
        const std::string& value = rng.pick(sampler.names(field));
        bool present = std::find(m[field].begin(), m[field].end(), value) != m[field].end();
        bool repeated = false;
        for (auto& s : suggestions) repeated |= s["field"] == field && s["value"] == value;
        if (!present && !repeated) suggestions.push_back({{"field", field}, {"value", value}});
      }
    }

    // Files: one main file per revision, newest revision first; formats without a preview of
    // their own get a flattened preview file beside them.
    bool huge = huge_every > 0 && n % huge_every == 7 % huge_every;
    std::string format = huge ? "TIFF" : weighted(rng, kFormatWeights);
    // Every library has a few PDF artworks, so that PDF deliveries have work in any size.
    if (!huge && n % 13 == 5) format = "PDF";
    std::string state = weighted(rng, kSourceStates);
    // EPS overrides any drawn state, including missing or quarantined.
    if (format == "EPS") state = "unsupported";
    // The second chance is reached only when the first fails, so three revisions need two failed
    // draws.
    const int revisions_count = rng.chance(60) ? 1 : rng.chance(75) ? 2 : 3;
    // Large files are square so that every style stays over 32 MiB uncompressed.
    int edge = huge ? huge_edge : long_edge;
    // Landscape and square styles take the full edge as width. At 1600, 16:9 gives 1600 × 900,
    // while a 3:4 portrait gives 1200 × 1600 and a 2:3 book cover gives 1066 × 1600 after integer
    // division.
    int w = huge || style.w >= style.h ? edge : edge * style.w / style.h;
    int h = huge ? edge : style.w >= style.h ? edge * style.h / style.w : edge;
    const std::string universe =
        m["universes"].empty() ? "Shared" : m["universes"][0].get<std::string>();
    const std::string product =
        m["productSlugs"].empty() ? "general" : m["productSlugs"][0].get<std::string>();
    // The trailing record number on base keeps paths apart when two records share a title and
    // folder.
    const std::string folder = "/share/Art/" + universe + "/" + product + "/" + slug(kind) + "/";
    const std::string base = slug(m["title"].get<std::string>()) + "-" + std::to_string(n);

    json files = json::array(), revisions = json::array();
    // Counting down writes the newest revision first. seed_duplicates reads revisions[0] as the
    // newest, so this order must hold.
    for (int r = revisions_count; r >= 1; --r) {
      const bool current = r == revisions_count;
      const std::string rev_id = id + "-r" + std::to_string(r);
      // Revisions sit nine days apart, the first on the record's created day.
      const std::string rev_date = civil_date(day + (r - 1) * 9);
      revisions.push_back({{"id", rev_id},
                           {"label", "v" + std::to_string(r)},
                           {"created", rev_date},
                           {"note", r == 1    ? "First pass"
                                    : current ? "Latest pass"
                                              : "Revision"}});
      // Only the current revision uses the drawn format; older ones are JPEG or PNG.
      std::string f_format = current ? format : (rng.chance(70) ? "JPEG" : "PNG");
      auto add_file = [&](const std::string& fmt, const std::string& role,
                          const std::string& suffix) {
        // The preview suffix keeps a preview's id distinct from its main file in the same
        // revision.
        const std::string file_id = "f-" + std::to_string(n) + "-" + std::to_string(r) + suffix;
        // Each file draws its own seed, so a main file and its preview get different pictures.
        PictureRecipe recipe{{}, fmt, w, h, style.style, rng.next(), m["title"].get<std::string>()};
        const std::string path =
            folder + base + "-v" + std::to_string(r) + suffix + "." + extension(fmt);
        // Missing and quarantine marks apply only to the current revision's files; older revisions
        // stay in place.
        const bool missing = state == "missing" && current;
        json file = {
            {"id", file_id},
            {"path", path},
            {"quarantinePath", state == "quarantined" && current
                                   ? json("/share/Art/.recovery/" + base + "." + extension(fmt))
                                   : json(nullptr)},
            {"format", fmt},
            {"role", role},
            {"revision_id", rev_id},
            {"bytes", estimated_bytes(recipe)},
            {"mtime", rev_date + "T10:00:00Z"},
            {"width", w},
            {"height", h},
            {"layered", fmt == "PSD" || (fmt == "TIFF" && rng.chance(30))},
            {"generation", 1}};
        files.push_back(file);
        st.file.bind(1, file_id).bind(2, id).bind(3, path).bind(4, fmt);
        st.file.bind(5, std::int64_t(w)).bind(6, std::int64_t(h));
        st.file.bind(7, std::int64_t(static_cast<int>(style.style)));
        st.file.bind(8, static_cast<std::int64_t>(recipe.seed >> 1));
        st.file.bind(9, m["title"].get<std::string>()).bind(10, std::int64_t(missing)).run();
      };
      add_file(f_format, "Main", "");
      // A preview adds a second file to the revision, which makes seed_duplicates skip records
      // whose newest revision is PSD, PDF or MP4.
      if (f_format == "PSD" || f_format == "PDF") add_file("PNG", "Flattened preview", "-flat");
      if (f_format == "MP4") add_file("JPEG", "Flattened preview", "-poster");
    }

    json doc = {{"metadata", m},
                {"files", files},
                {"revisions", revisions},
                {"suggestions", suggestions},
                {"sourceState", state.empty() ? json(nullptr) : json{{"state", state}}},
                {"demo", false},
                {"source", "Studio NAS"}};
    // The same rowid n links the asset, its search text and its meaning rows.
    st.asset.bind(1, std::int64_t(n)).bind(2, id).bind(3, doc.dump()).run();
    SearchText text = search_text(doc);
    st.text.bind(1, std::int64_t(n))
        .bind(2, text.title)
        .bind(3, text.body)
        .bind(4, text.suggested)
        .run();
    st.meaning.bind(1, std::int64_t(n)).bind(2, text.summary).bind(3, text.themes).run();

    for (const auto& u : kUsers) {
      // Stars use a separate generator per user and record, so they never consume draws from the
      // record's rng. For record 1 and the first user the seed is 31 + 6 × 7 + 118 ('v').
      Rng star_rng(static_cast<std::uint64_t>(n) * 31 + std::string(u.id).size() * 7 + u.role[0]);
      if (star_rng.chance(6)) add_star.bind(1, std::string(u.id)).bind(2, id).run();
    }
  }

  auto add_collection = db.prepare(
      "INSERT INTO collections(id, name, filters, owner, created) VALUES(?, ?, ?, 'u-ravi', ?)");
  const std::vector<std::pair<std::string, json>> collections = {
      {"Approved dragons", {{"species", "Dragon"}, {"status", "Approved"}}},
      {"Emberfall environments", {{"universes", "Emberfall"}, {"kind", "Environment design"}}},
      {"Waiting for review", {{"status", "In review"}}},
  };
  int c = 0;
  for (auto& [name, filters] : collections)
    add_collection.bind(1, "col-" + std::to_string(++c))
        .bind(2, name)
        .bind(3, filters.dump())
        .bind(4, std::string("2025-01-15T09:00:00Z"))
        .run();

  // INSERT OR REPLACE lets a reseed overwrite earlier counters instead of failing on the key.
  auto meta = db.prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
  meta.bind(1, std::string("records")).bind(2, std::to_string(records)).run();
  // c is 3 after the loop, so the next collection id handed out is col-4.
  meta.bind(1, std::string("next_collection")).bind(2, std::to_string(c + 1)).run();
  meta.bind(1, std::string("next_term")).bind(2, std::to_string(term_number + 1)).run();
  // Must follow the record inserts, since it selects from assets and files and rewrites some of
  // them.
  seed_duplicates(db, records);
  tx.commit();
}

}  // namespace zavo::vaultsim
