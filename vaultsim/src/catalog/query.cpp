// Catalog reads: the filter query, facets, sorting, paging, exports, favourites and search assist.
#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "catalog/store.h"

namespace zavo::vaultsim {

namespace {

// Looked up once at namespace initialization. kKindField is always matched any-of in run_query,
// and kFavoritedBy holds the curated favourite lists.
const int kKindField = multi_field_index("kind");
const int kFavoritedBy = multi_field_index("favoritedBy");
// Upper bound on the assets export_current writes out; "matched" still reports the full count.
constexpr std::size_t kExportCap = 20000;

// Display names for field keys, used in match reasons and search-assist results. label falls back
// to the raw key for any field not listed.
const std::map<std::string, std::string>& field_labels() {
  static const std::map<std::string, std::string> labels = {
      {"universes", "Universe"},
      {"categories", "Category"},
      {"productSlugs", "Product / Project"},
      {"campaigns", "Campaign"},
      {"phases", "Phase"},
      {"deliverables", "Deliverable kind"},
      {"programs", "Program / Initiative"},
      {"expansions", "Expansion / Variant"},
      {"components", "Component"},
      {"gameModes", "Game mode"},
      {"channels", "Channel / Platform"},
      {"venues", "Venue"},
      {"publications", "Publication"},
      {"intents", "Intent"},
      {"interviewees", "Interviewee"},
      {"guests", "Guest"},
      {"locations", "Named places"},
      {"fauna", "Fauna / creatures"},
      {"flora", "Flora / trees"},
      {"objects", "Objects / vehicles"},
      {"materials", "Materials / substances"},
      {"groups", "Groups / organizations"},
      {"lore", "Lore / terms"},
      {"species", "Species"},
      {"environments", "Environment"},
      {"characters", "Characters"},
      {"colors", "Color / palette"},
      {"styles", "Visual treatment"},
      {"objectives", "Objective / purpose"},
      {"artists", "Concept artists / art credits"},
      {"studios", "Studios / collectives"},
      {"projects", "Projects"},
      {"products", "Products"},
      {"techniques", "Technique / medium"},
      {"platforms", "Platforms"},
      {"tags", "Tags"},
      {"kind", "Work type"},
      {"favoritedBy", "Favorited by"},
      {"status", "Artwork approval"}};
  return labels;
}

std::string label(const std::string& field) {
  auto it = field_labels().find(field);
  return it == field_labels().end() ? field : it->second;
}

// Every parse error goes through here as an invalid request and never returns.
[[noreturn]] void bad(const std::string& message) {
  refuse(Refusal::invalid, message);
}

// Splits text into lower-case words: letters, digits and bytes 0x80 and above join a word, and
// every other byte ends one. "Red-Dragon v2" gives red, dragon and v2, and a UTF-8 sequence stays
// whole. Because no ASCII punctuation survives, a word never contains a double quote.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c >= 0x80) {
      current += static_cast<char>(std::tolower(c));
    } else if (!current.empty()) {
      out.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

// This is a plain substring test, so the token "red" matches "bored" as well as "red". It returns
// true at the first token found.
bool contains_any(const std::string& haystack_key, const std::vector<std::string>& tokens) {
  for (auto& t : tokens)
    if (haystack_key.find(t) != std::string::npos) return true;
  return false;
}

// The whole text must be a number in 0..max. "60x" fails because parsing stops before the end, and
// "-1" parses but is below zero.
std::int64_t number_param(const std::string& key, const std::string& text, std::int64_t max) {
  std::int64_t value = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max)
    bad("“" + key + "” must be a whole number from 0 to " + std::to_string(max) + ".");
  return value;
}

void require_one_of(const std::string& key, const std::string& value,
                    const std::vector<std::string>& allowed) {
  if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
    bad("“" + value + "” is not a valid value for “" + key + "”.");
}

// Single-value filters that match one enumeration value of the record exactly.
const std::map<std::string, const std::vector<std::string>*>& enumerated_filters() {
  // Each key maps to the list of values it accepts. parse_query checks the value against that
  // list, then stores its text key for an exact comparison with the record's single value.
  static const std::map<std::string, const std::vector<std::string>*> filters = {
      {"status", &kStatuses},
      {"creationOrigin", &kOrigins},
      {"quality", &kQualities},
      {"performance", &kPerformances},
      {"milestoneRelation", &kMilestoneRelations},
      {"applicability", &kApplicability}};
  return filters;
}

}  // namespace

// Parsed form of the catalog parameters. selected and has are indexed like kMultiFields, and
// layered and min_completion stay -1 when not given.
struct Store::CatalogQuery {
  std::string q, sort = "newest";
  bool ai = false, meaning = false, any = false;
  std::array<std::vector<int>, kMultiFields.size()> selected;
  std::array<bool, kMultiFields.size()> has{};
  // Exact-match single-value filters: (index into kSingleFields, comparison key).
  std::vector<std::pair<int, std::string>> single;
  std::string format, from, to, visual, preview, favorite_list;
  int layered = -1, min_completion = -1;
  bool starred = false;
  std::int64_t offset = 0, limit = 60;
  std::vector<std::string> tokens;
};

// Reads each parameter once. A multi-value key may repeat, with each repeat adding one wanted
// value to its field. Other repeated keys keep their last value.
Store::CatalogQuery Store::parse_query(const Params& params, const User& user) const {
  CatalogQuery query;
  (void)user;
  bool sort_given = false;
  for (const auto& [key, raw] : params) {
    // Length is checked before the empty-value skip, capping every value at 500 bytes.
    if (raw.size() > 500) bad("The value of “" + key + "” is too long.");
    const std::string value = raw;
    if (value.empty()) continue;
    int f = multi_field_index(key);
    if (f >= 0) {
      query.has[f] = true;
      // The cap is checked before the push, so the 101st value for one field fails.
      if (query.selected[f].size() >= 100) bad("Too many values for “" + key + "”.");
      // A name the vocabulary knows as an alias (an old name after a rename or merge, in a saved
      // search or a link) filters by its concept.
      query.selected[f].push_back(find_value(f, canonical(key, value)));
      continue;
    }
    if (key == "q") {
      query.q = value;
    } else if (key == "sort") {
      require_one_of(key, value, {"newest", "relevance", "title", "completion"});
      query.sort = value;
      sort_given = true;
    } else if (key == "tagMatch") {
      require_one_of(key, value, {"all", "any"});
      query.any = value == "any";
    } else if (key == "ai" || key == "meaning" || key == "starred") {
      // The three booleans share one check, and the conditional picks which member receives the
      // result.
      require_one_of(key, value, {"true", "false"});
      (key == "ai" ? query.ai : key == "meaning" ? query.meaning : query.starred) = value == "true";
    } else if (key == "visual") {
      require_one_of(key, value, {"true", "false"});
      query.visual = value;
    } else if (key == "preview") {
      require_one_of(key, value, {"all", "ready"});
      query.preview = value;
    } else if (auto e = enumerated_filters().find(key); e != enumerated_filters().end()) {
      require_one_of(key, value, *e->second);
      // Stored as a text key so it compares directly with the asset's singles entry. milestone
      // below takes any value unchecked.
      query.single.emplace_back(single_field_index(key), text_key(value));
    } else if (key == "milestone") {
      query.single.emplace_back(single_field_index(key), text_key(value));
    } else if (key == "format") {
      query.format = text_key(value);
    } else if (key == "layered") {
      // Any value other than "false" asks for layered assets.
      query.layered = value == "false" ? 0 : 1;
    } else if (key == "minCompletion") {
      query.min_completion = static_cast<int>(number_param(key, value, 100));
    } else if (key == "from" || key == "to") {
      // Checks only the shape: ten characters, dashes at offsets 4 and 7, and digits or dashes
      // elsewhere. run_query later compares it as a string with the asset's created value.
      if (value.size() != 10 || value[4] != '-' || value[7] != '-' ||
          !std::all_of(value.begin(), value.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) || c == '-';
          }))
        bad("“" + key + "” must be a date like 2024-05-31.");
      (key == "from" ? query.from : query.to) = value;
    } else if (key == "favoriteList") {
      // Accepts "me" or "curated:" followed exactly by one of kCurators.
      bool known = value == "me";
      for (auto& c : kCurators) known |= value == "curated:" + c;
      if (!known) bad("There is no favourite list “" + value + "”.");
      query.favorite_list = value;
    } else if (key == "offset") {
      query.offset = number_param(key, value, 10'000'000);
    } else if (key == "limit") {
      query.limit = number_param(key, value, 500);
    }
    // Other keys (such as "asset") are not filters and are ignored.
  }
  // When there is search text and no explicit sort, results are ordered by rank.
  if (!sort_given && !query.q.empty()) query.sort = "relevance";
  query.tokens = words(query.q);
  if (query.tokens.size() > 16) bad("The search text has too many words (at most 16).");
  for (auto& t : query.tokens)
    if (t.size() > 64) bad("A search word is too long.");
  return query;
}

void Store::check_query(const Params& params, const User& user) const {
  parse_query(params, user);
}

// Returns the matching assets with their text rank, which is 0 without search text, in the order
// of the chosen sort list. The database's full-text search yields rowids and ranks first. Every
// other filter is then tested against the in-memory assets, and an asset absent from ranks is
// dropped.
std::vector<std::pair<const IndexedAsset*, double>> Store::run_query(const CatalogQuery& query,
                                                                     const User& user) const {
  // Text: FTS5 gives the matching rows and their rank; everything else filters the mirror.
  std::unordered_map<std::int64_t, double> ranks;
  const bool text = !query.tokens.empty();
  if (text) {
    std::string expression;
    for (auto& t : query.tokens) {
      if (!expression.empty()) expression += query.meaning ? " OR " : " AND ";
      // Each word is quoted and made a prefix: red and dragon give "red"* AND "dragon"*, or the
      // same joined by OR in meaning mode.
      expression += "\"" + t + "\"*";
    }
    std::string sql;
    if (query.meaning) {
      sql =
          "SELECT rowid, bm25(asset_meaning, 1.0, 3.0) FROM asset_meaning WHERE asset_meaning "
          "MATCH ?";
    } else {
      sql =
          "SELECT rowid, bm25(asset_text, 10.0, 2.0, 1.0) FROM asset_text WHERE asset_text MATCH ?";
      // A column filter limits plain search to title and body, adding suggested when ai is set.
      // Meaning search queries its own table instead.
      expression =
          (query.ai ? "{title body suggested} : (" : "{title body} : (") + expression + ")";
    }
    std::lock_guard db_lock(db_mutex_);
    auto st = db_->prepare(sql);
    st.bind(1, expression);
    while (st.step()) ranks[st.int_at(0)] = st.double_at(1);
  }

  const std::unordered_set<std::string>* stars = nullptr;
  if (auto it = stars_.find(user.id); it != stars_.end()) stars = &it->second;
  auto starred = [&](const IndexedAsset& a) { return stars && stars->count(a.id) > 0; };

  // Relevance and newest both walk by_newest_, and relevance is re-sorted at the end.
  const std::vector<std::size_t>& order = query.sort == "title"        ? by_title_
                                          : query.sort == "completion" ? by_completion_
                                                                       : by_newest_;
  std::vector<std::pair<const IndexedAsset*, double>> out;
  for (std::size_t i : order) {
    const IndexedAsset& a = assets_[i];
    double rank = 0;
    if (text) {
      auto it = ranks.find(a.rowid);
      if (it == ranks.end()) continue;
      rank = it->second;
    }
    bool pass = true;
    for (std::size_t f = 0; f < kMultiFields.size() && pass; ++f) {
      if (!query.has[f]) continue;
      // A value counts when the asset holds it, or when ai is set and the value is only suggested.
      auto holds = [&](int id) {
        if (std::find(a.values.begin(), a.values.end(), id) != a.values.end()) return true;
        return query.ai &&
               std::find(a.suggested.begin(), a.suggested.end(), id) != a.suggested.end();
      };
      const auto& wanted = query.selected[f];
      // Every selected field must pass. Within a field all wanted values are required unless
      // tagMatch is any, and the kind field always needs just one.
      if (query.any || static_cast<int>(f) == kKindField)
        pass = std::any_of(wanted.begin(), wanted.end(), holds);
      else
        pass = std::all_of(wanted.begin(), wanted.end(), holds);
    }
    if (!pass) continue;
    for (auto& [index, key] : query.single)
      if (a.singles[index] != key) pass = false;
    if (!pass) continue;
    if (!query.format.empty() && std::none_of(a.formats.begin(), a.formats.end(),
                                              [&](auto& x) { return text_key(x) == query.format; }))
      continue;
    if (query.layered >= 0 && a.layered != (query.layered == 1)) continue;
    if (query.min_completion >= 0 && a.completion < query.min_completion) continue;
    if (!query.from.empty() && a.created < query.from) continue;
    if (!query.to.empty() && a.created > query.to) continue;
    if (query.starred && !starred(a)) continue;
    // The "me" list is the same test as starred.
    if (query.favorite_list == "me" && !starred(a)) continue;
    if (query.favorite_list.rfind("curated:", 0) == 0) {
      // The name after the 8-character "curated:" prefix is looked up as a favoritedBy value.
      int id = find_value(kFavoritedBy, query.favorite_list.substr(8));
      if (std::find(a.values.begin(), a.values.end(), id) == a.values.end()) continue;
    }
    if (query.visual == "true" && !a.visual) continue;
    // "ready" needs a thumbnail file that the rendition cache already holds.
    if (query.preview == "ready" &&
        (a.thumb_file.empty() || !cache_.has(a.thumb_file, "thumbnail")))
      continue;
    out.emplace_back(&a, rank);
  }
  // FTS5 bm25 scores are lower for better matches, so ascending order puts the best first. The
  // stable sort keeps newest-first order among equal ranks.
  if (text && query.sort == "relevance")
    std::stable_sort(out.begin(), out.end(), [](auto& x, auto& y) { return x.second < y.second; });
  return out;
}

// Returns the first reason found in a fixed order. In meaning mode that is a visual theme, else
// the scene summary. Otherwise it is the title, then the asset's field values in kMultiFields
// order, then suggestions when ai is set, then a generic line. Without search text the result is
// empty, which asset_json turns into null.
std::string Store::match_reason(const CatalogQuery& query, const IndexedAsset& a) const {
  if (query.tokens.empty()) return "";
  const json& m = a.doc["metadata"];
  if (query.meaning) {
    for (auto& theme : m["visualThemes"])
      if (contains_any(text_key(theme.get<std::string>()), query.tokens))
        return "Visual theme: " + theme.get<std::string>();
    return "Scene summary matches “" + query.q + "”";
  }
  if (contains_any(a.title_key, query.tokens)) return "Title matches “" + query.q + "”";
  for (std::size_t f = 0; f < kMultiFields.size(); ++f)
    for (int id : a.values)
      if (value_info_[id].first == static_cast<int>(f) &&
          contains_any(text_key(value_info_[id].second), query.tokens))
        return label(std::string(kMultiFields[f])) + ": " + value_info_[id].second;
  if (query.ai)
    for (auto& s : a.doc["suggestions"])
      if (contains_any(text_key(s["value"].get<std::string>()), query.tokens))
        return "Suggested " + label(s["field"]) + ": " + s["value"].get<std::string>();
  return "Matches “" + query.q + "” in the record";
}

json Store::asset_json(const IndexedAsset& a, const User& user, const std::string& reason) const {
  // Starts from the stored document and overwrites id, version, media, starred and matchReason.
  json out = a.doc;
  out["id"] = a.id;
  out["version"] = a.version;
  json media = {{"thumbnail", nullptr},
                {"preview", nullptr},
                {"video", nullptr},
                {"thumbnailCached", false},
                {"documentNote", nullptr}};
  if (!a.thumb_file.empty()) {
    // The generation of the thumbnail's file (1 when absent) goes into the URLs as ?v=, so the
    // URLs change whenever that generation changes.
    std::int64_t generation = 1;
    for (auto& f : a.doc["files"])
      if (f["id"] == a.thumb_file) generation = f.value("generation", 1);
    std::string base = std::string(kPreviewPath) + a.thumb_file;
    std::string v = "?v=" + std::to_string(generation);
    media["thumbnail"] = base + "/thumbnail" + v;
    media["preview"] = base + "/preview" + v;
    media["thumbnailCached"] = cache_.has(a.thumb_file, "thumbnail");
  }
  if (a.main_format == "PDF") media["documentNote"] = "Document preview · first page";
  if (a.main_format == "MP4") media["documentNote"] = "Poster frame · video playback not available";
  out["media"] = media;
  auto it = stars_.find(user.id);
  out["starred"] = it != stars_.end() && it->second.count(a.id) > 0;
  out["matchReason"] = reason.empty() ? json(nullptr) : json(reason);
  if (offline_) out["sourceState"] = {{"state", "offline"}};
  return out;
}

json Store::catalog(const Params& params, const User& user) const {
  std::shared_lock lock(mutex_);
  CatalogQuery query = parse_query(params, user);
  auto matched = run_query(query, user);

  // total counts every asset that passes only the visual and preview filters, ignoring search text
  // and all other filters. "matched" is the fully filtered count.
  std::int64_t total = 0;
  for (auto& a : assets_) {
    if (query.visual == "true" && !a.visual) continue;
    if (query.preview == "ready" &&
        (a.thumb_file.empty() || !cache_.has(a.thumb_file, "thumbnail")))
      continue;
    ++total;
  }

  // Facets: value counts of every multi-value field over the matching assets.
  std::vector<int> counts(value_info_.size(), 0);
  std::int64_t file_records = 0;
  for (auto& [a, rank] : matched) {
    // Facets and the selected file total cover every matched asset, not only the returned page.
    for (int id : a->values) ++counts[id];
    file_records += a->file_count;
  }
  json facets = json::object();
  for (auto field : kMultiFields) facets[std::string(field)] = json::object();
  for (std::size_t id = 0; id < counts.size(); ++id)
    if (counts[id] > 0)
      facets[std::string(kMultiFields[value_info_[id].first])][value_info_[id].second] = counts[id];

  json assets = json::array();
  // Both ends are clamped to the matched list. Offset 100 with 40 matches gives an empty page and
  // hasMore false. Offset 20 and limit 60 with 50 matches returns items 20 to 49.
  auto begin = std::min<std::size_t>(matched.size(), static_cast<std::size_t>(query.offset));
  auto end = std::min<std::size_t>(matched.size(), begin + static_cast<std::size_t>(query.limit));
  for (auto i = begin; i < end; ++i)
    assets.push_back(asset_json(*matched[i].first, user, match_reason(query, *matched[i].first)));

  return {{"assets", assets},
          {"offset", query.offset},
          {"limit", query.limit},
          {"total", total},
          {"matched", matched.size()},
          {"hasMore", end < matched.size()},
          {"reviewCount", review_count_},
          {"facets", facets},
          {"formats", formats_},
          {"collections", collections_json()},
          {"source",
           {{"name", "Studio NAS"},
            {"roots", json::array({"/share/Art"})},
            {"selected", file_records},
            {"offline", offline_.load()}}}};
}

// Runs the same query without paging and writes up to kExportCap assets with their match reasons.
json Store::export_current(const Params& params, const User& user) const {
  std::shared_lock lock(mutex_);
  CatalogQuery query = parse_query(params, user);
  auto matched = run_query(query, user);
  json assets = json::array();
  for (std::size_t i = 0; i < matched.size() && i < kExportCap; ++i)
    assets.push_back(asset_json(*matched[i].first, user, match_reason(query, *matched[i].first)));
  json filters = json::object();
  // Echoes every parameter except offset and limit, including keys parse_query ignores.
  for (auto& [key, value] : params)
    if (key != "offset" && key != "limit") filters[key] = value;
  return {{"exportedAt", now_iso()},
          {"filters", filters},
          {"matched", matched.size()},
          {"returned", assets.size()},
          {"truncated", matched.size() > assets.size()},
          {"assets", assets}};
}

// Writes every asset newest first, with no filters, no cap and no match reasons.
json Store::export_all(const User& user) const {
  std::shared_lock lock(mutex_);
  json assets = json::array();
  for (std::size_t i : by_newest_) assets.push_back(asset_json(assets_[i], user, ""));
  return {{"exportedAt", now_iso()}, {"total", assets.size()}, {"assets", assets}};
}

json Store::asset(const std::string& id, const User& user) const {
  std::shared_lock lock(mutex_);
  return asset_json(require_asset(id), user, "");
}

// Counts each field value over the whole catalog, listing only values held by at least one asset.
json Store::facet_counts() const {
  std::shared_lock lock(mutex_);
  std::vector<int> counts(value_info_.size(), 0);
  for (auto& a : assets_)
    for (int id : a.values) ++counts[id];
  json list = json::array();
  for (std::size_t id = 0; id < counts.size(); ++id)
    if (counts[id] > 0)
      list.push_back({{"field", kMultiFields[value_info_[id].first]},
                      {"value", value_info_[id].second},
                      {"count", counts[id]}});
  return {{"counts", list}};
}

// "me" counts the user's stars. Each curator list counts the assets that hold the curator as a
// favoritedBy value.
json Store::favorites(const User& user) const {
  std::shared_lock lock(mutex_);
  auto it = stars_.find(user.id);
  json lists = json::array();
  lists.push_back({{"id", "me"},
                   {"name", "My favorites"},
                   {"count", it == stars_.end() ? 0 : it->second.size()},
                   {"group", "Personal"}});
  for (auto& curator : kCurators) {
    int id = find_value(kFavoritedBy, curator);
    int count = 0;
    for (auto& a : assets_)
      count += std::find(a.values.begin(), a.values.end(), id) != a.values.end();
    lists.push_back({{"id", "curated:" + curator},
                     {"name", curator},
                     {"count", count},
                     {"group", "Team picks"}});
  }
  return {{"lists", lists}};
}

// Suggests up to 12 vocabulary terms, kinds, statuses and field values whose names match the
// search text, each scored 1.0, 0.8 or 0.6.
json Store::search_assist(const std::string& q) const {
  if (q.size() > 200) bad("The search text is too long (at most 200 characters).");
  const std::string key = text_key(q);
  json out = json::array();
  // Text whose key is shorter than two characters gets no suggestions.
  if (key.size() < 2) return {{"terms", out}};
  const std::vector<std::string> q_words = words(q);
  // Padded with spaces so that "contains as whole words" is a plain substring test.
  std::string padded = " ";
  for (auto& w : q_words) padded += w + " ";

  struct Hit {
    std::string field, value, matched;
    double score;
  };
  std::map<std::pair<std::string, std::string>, Hit> hits;
  // Scores one name against the query, and the first case that matches decides the score.
  auto consider = [&](const std::string& field, const std::string& value, const std::string& text) {
    std::string name_key = text_key(text);
    std::string name_words = " ";
    for (auto& w : words(text)) name_words += w + " ";
    double score = 0;
    std::string matched;
    if (name_key == key) {
      score = 1.0, matched = q;
    } else if (name_words.size() > 4 && padded.find(name_words) != std::string::npos) {
      score = 1.0, matched = name_words.substr(1, name_words.size() - 2);
    } else if (key.size() >= 3 && name_key.rfind(key, 0) == 0) {
      score = 0.8, matched = q;
    } else {
      // Otherwise the first query word of three or more characters that starts a word of the name
      // scores 0.6, so "scale" matches "Scaled hides".
      for (auto& w : q_words)
        if (w.size() >= 3 && name_words.find(" " + w) != std::string::npos) {
          score = 0.6, matched = w;
          break;
        }
    }
    if (score == 0) return;
    // Hits are keyed by field and canonical name, so aliases fold into their term and keep its
    // best score. A new entry starts at score 0, so any match replaces it.
    auto& hit = hits[{field, value}];
    if (score > hit.score) hit = {field, value, matched, score};
  };
  // The shared lock is taken only after the input checks.
  std::shared_lock lock(mutex_);
  for (auto& t : terms_) {
    consider(t.field, t.name, t.name);
    for (auto& a : t.aliases) consider(t.field, t.name, a);
  }
  for (auto& k : kKinds) consider("kind", k, k);
  for (auto& s : kStatuses) consider("status", s, s);
  // These four fields are suggested from the values present in assets rather than from terms_.
  for (const char* f : {"projects", "products", "platforms", "tags"}) {
    int field = multi_field_index(f);
    for (auto& [value_field, v] : value_info_)
      if (value_field == field) consider(f, v, v);
  }
  std::vector<Hit> sorted;
  for (auto& [k, hit] : hits) sorted.push_back(hit);
  // Highest score first, ties broken alphabetically by value, and only the first 12 are returned.
  std::sort(sorted.begin(), sorted.end(), [](auto& x, auto& y) {
    if (x.score != y.score) return x.score > y.score;
    return x.value < y.value;
  });
  for (std::size_t i = 0; i < sorted.size() && i < 12; ++i)
    out.push_back({{"field", sorted[i].field},
                   {"label", label(sorted[i].field)},
                   {"value", sorted[i].value},
                   {"score", sorted[i].score},
                   {"matched", sorted[i].matched}});
  return {{"terms", out}};
}

}  // namespace zavo::vaultsim
