// Contract tests: the vault API as the web UI relies on it, against a real server on loopback
// with a freshly seeded catalog.
#include <algorithm>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "vaultsim_client.h"
#include "vaultsim_fixture.h"

// Leaks inside libvips, GLib and fontconfig caches are theirs and live until exit.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook at start-up and reads one "leak:" pattern per newline-separated
  // line. Leak reports whose stacks pass through the listed libraries are dropped, so only leaks
  // in the server's own code fail a sanitizer run.
  return "leak:libvips\nleak:libglib\nleak:libgobject\nleak:libfontconfig\nleak:libpango\n"
         "leak:libharfbuzz\nleak:libcairo\nleak:libgio\n";
}

namespace zavo::vaultsim::test {
namespace {

// The fixture derives from SharedServerTest with itself as the template argument and supplies its
// options through the static server_options below. Every test in this group talks to that server
// through server().
class VaultApiTest : public SharedServerTest<VaultApiTest> {
 public:
  // Turns on test_control. The fixture depends on it for the /__control requests in SetUp and in
  // the failure, latency and counter tests.
  static Options server_options() {
    Options options;
    options.test_control = true;
    return options;
  }

 protected:
  // Runs before every test. The reply is not checked, so a broken reset shows up only as later
  // assertions that see leftovers from earlier tests on the shared server.
  void SetUp() override { server().post("/__control/reset", json::object()); }

  // Returns the parsed body as it comes. A non-JSON reply leaves data null, and metadata() then
  // yields null instead of throwing.
  static json asset(const std::string& id) { return server().get("/api/assets/" + id).data; }
  static json metadata(const std::string& id) { return asset(id)["metadata"]; }
  // With no query the target ends in a bare "&". EXPECT is used rather than ASSERT because this
  // helper returns a value; a failed status is recorded and the caller still gets whatever
  // "assets" holds.
  static json all_assets(const std::string& query = "") {
    auto reply = server().get("/api/catalog?limit=500&" + query);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.data["assets"];
  }
};

// Linear search of a JSON array for a string value. On a null value the range is empty, so the
// answer is false.
bool has(const json& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// --- Catalog -----------------------------------------------------------------------------

TEST_F(VaultApiTest, CatalogAnswersEveryMemberTheUiReads) {
  // limit=5 together with hasMore=true below requires the seeded catalog to match more than five
  // assets under visual=true.
  auto reply = server().get("/api/catalog?visual=true&preview=all&limit=5");
  ASSERT_EQ(reply.status, 200) << reply.body;
  // These are the top-level members the UI reads. Presence is checked, not types.
  for (auto member : {"assets", "offset", "total", "matched", "hasMore", "reviewCount", "facets",
                      "formats", "collections", "source"})
    EXPECT_TRUE(reply.data.contains(member)) << member;
  EXPECT_EQ(reply.data["assets"].size(), 5u);
  EXPECT_TRUE(reply.data["hasMore"].get<bool>());
  EXPECT_FALSE(reply.data["collections"].empty());
  // Only the first asset and its first file are checked member by member. The others are assumed
  // to share the shape.
  const json& a = reply.data["assets"][0];
  for (auto member : {"id", "version", "metadata", "files", "revisions", "media", "suggestions",
                      "sourceState", "starred", "demo", "source", "matchReason"})
    EXPECT_TRUE(a.contains(member)) << member;
  for (auto member : {"thumbnail", "preview", "video", "thumbnailCached", "documentNote"})
    EXPECT_TRUE(a["media"].contains(member)) << member;
  for (auto member : {"id", "path", "quarantinePath", "format", "role", "revision_id", "bytes",
                      "mtime", "width", "height", "layered"})
    EXPECT_TRUE(a["files"][0].contains(member)) << member;
  // rfind at position 0 returning 0 is the starts-with test: reported paths must lie under
  // /share/Art/.
  EXPECT_EQ(a["files"][0]["path"].get<std::string>().rfind("/share/Art/", 0), 0u);
}

// One catalog query, plus a predicate that every returned asset must satisfy and that also counts
// the expected matches in the full list.
struct FilterCase {
  const char* query;
  std::function<bool(const json& asset)> holds;
};

// For each query, every returned asset must satisfy the predicate. Except for free-text queries,
// the number returned must equal the number of assets in the unfiltered list that satisfy it, so
// both wrong inclusions and omissions are caught.
TEST_F(VaultApiTest, EveryFilterKeepsOnlyMatchingAssets) {
  // Returns a reference into the asset so the predicates do not copy the metadata object.
  auto m = [](const json& a) -> const json& { return a["metadata"]; };
  // The cases encode the matching rules. A lower-case species still matches the canonical
  // capitalised term. Values repeated under one list field must all be present unless
  // tagMatch=any. Repeated kind values match either kind. Different fields combine with AND.
  // minCompletion excludes assets whose completion is not a number. The plus in creationOrigin is
  // percent-encoded so it is not read as a space.
  const std::vector<FilterCase> cases = {
      {"status=Approved", [&](const json& a) { return m(a)["status"] == "Approved"; }},
      {"species=Dragon", [&](const json& a) { return has(m(a)["species"], "Dragon"); }},
      {"species=dragon", [&](const json& a) { return has(m(a)["species"], "Dragon"); }},
      {"species=Dragon&species=Griffin&tagMatch=any",
       [&](const json& a) {
         // tagMatch=any turns the two species values into an either-or test.
         return has(m(a)["species"], "Dragon") || has(m(a)["species"], "Griffin");
       }},
      {"artists=Ines%20Calder&artists=Sven%20Holm",
       [&](const json& a) {
         // Without tagMatch, two values of the same list field both have to be present on the
         // asset.
         return has(m(a)["artists"], "Ines Calder") && has(m(a)["artists"], "Sven Holm");
       }},
      {"kind=Species%20art&kind=Map",
       [&](const json& a) { return m(a)["kind"] == "Species art" || m(a)["kind"] == "Map"; }},
      {"species=Dragon&styles=Painterly",
       [&](const json& a) {
         // Filters on different fields narrow each other: the asset needs the species and the
         // style.
         return has(m(a)["species"], "Dragon") && has(m(a)["styles"], "Painterly");
       }},
      {"minCompletion=80",
       [&](const json& a) { return m(a)["completion"].is_number() && m(a)["completion"] >= 80; }},
      {"from=2021-01-01&to=2022-12-31",
       [&](const json& a) {
         // Dates are compared as strings. This works because both bounds and the created values
         // are year-month-day text, where character order equals date order, and both ends are
         // inclusive.
         return m(a)["created"] >= "2021-01-01" && m(a)["created"] <= "2022-12-31";
       }},
      {"format=PSD",
       [&](const json& a) {
         // format matches if any of the asset's files has that format, not only the first.
         return std::any_of(a["files"].begin(), a["files"].end(),
                            [](auto& f) { return f["format"] == "PSD"; });
       }},
      {"layered=Layered%20source%20available",
       [&](const json& a) {
         // The layered filter uses the facet's display label as its value and holds when any file
         // is layered.
         return std::any_of(a["files"].begin(), a["files"].end(),
                            [](auto& f) { return f["layered"] == true; });
       }},
      {"visual=true", [&](const json& a) { return a["files"][0]["format"] != "ZIP"; }},
      {"starred=true", [&](const json& a) { return a["starred"] == true; }},
      {"favoriteList=me", [&](const json& a) { return a["starred"] == true; }},
      {"favoriteList=curated%3AInes%20Calder",
       [&](const json& a) { return has(m(a)["favoritedBy"], "Ines Calder"); }},
      {"favoritedBy=Ravi%20Okafor",
       [&](const json& a) { return has(m(a)["favoritedBy"], "Ravi Okafor"); }},
      {"creationOrigin=Human%20%2B%20AI",
       [&](const json& a) { return m(a)["creationOrigin"] == "Human + AI"; }},
      {"quality=Hero", [&](const json& a) { return m(a)["quality"] == "Hero"; }},
      {"milestone=beta", [&](const json& a) { return m(a)["milestone"] == "Beta"; }},
      {"q=dragon", [&](const json& a) { return a["matchReason"].is_string(); }},
      {"q=forest&meaning=true", [&](const json& a) { return a["matchReason"].is_string(); }},
  };
  // The unfiltered list is fetched once and reused as the reference for every completeness count.
  const auto everything = all_assets();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto reply = server().get(std::string("/api/catalog?limit=500&") + c.query);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json& assets = reply.data["assets"];
    // With limit=500 every match fits on one page, so matched must equal the page size and hasMore
    // must be false.
    EXPECT_EQ(reply.data["matched"].get<std::size_t>(), assets.size());
    EXPECT_FALSE(reply.data["hasMore"].get<bool>());
    for (auto& a : assets) EXPECT_TRUE(c.holds(a)) << a["id"];
    // Free-text queries are skipped here. Their predicate only checks matchReason, which the
    // unfiltered list does not set, so it cannot recount the matches.
    if (std::string(c.query).rfind("q=", 0) != 0) {
      // Nothing that matches is left out.
      auto expected = std::count_if(everything.begin(), everything.end(), c.holds);
      // count_if returns a signed difference type, so the size is cast to compare like with like.
      EXPECT_EQ(static_cast<long>(assets.size()), expected);
    }
  }
}

// Finds the first asset with a suggested tag. Searching for that field and value must miss the
// asset by default and find it once ai=true is added, because suggestions only count as tags under
// that flag.
TEST_F(VaultApiTest, AiFlagLetsSuggestedTagsMatch) {
  for (auto& a : all_assets()) {
    for (auto& s : a["suggestions"]) {
      // The suggested value converts to a string and is percent-encoded, so spaces or symbols in
      // it stay inside the query value.
      const std::string query = s["field"].get<std::string>() + "=" + query_value(s["value"]);
      auto contains = [&](const json& list) {
        return std::any_of(list.begin(), list.end(), [&](auto& x) { return x["id"] == a["id"]; });
      };
      EXPECT_FALSE(contains(all_assets(query)));
      EXPECT_TRUE(contains(all_assets("ai=true&" + query)));
      // One suggestion is enough. Returning here keeps the FAIL below for the case where no asset
      // has any suggestion.
      return;
    }
  }
  FAIL() << "the sample library has no suggestions";
}

// Each sort is checked with std::is_sorted and a strict comparator, so ties in any order still
// pass but any inversion fails.
TEST_F(VaultApiTest, SortsOrderTheMatches) {
  // created is compared as text. Year-month-day strings give the same order as the dates.
  auto created = [](const json& a) { return a["metadata"]["created"].get<std::string>(); };
  auto newest = all_assets("sort=newest");
  EXPECT_TRUE(std::is_sorted(newest.begin(), newest.end(),
                             [&](auto& x, auto& y) { return created(x) > created(y); }));
  auto by_title = all_assets("sort=title");
  // Title order is checked case-insensitively with an ASCII lower-case copy, so "apple" may come
  // before "Banana".
  auto lower = [](const json& a) {
    std::string t = a["metadata"]["title"];
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  EXPECT_TRUE(std::is_sorted(by_title.begin(), by_title.end(),
                             [&](auto& x, auto& y) { return lower(x) < lower(y); }));
  auto completion = all_assets("sort=completion");
  auto value = [](const json& a) {
    // Assets without a completion map to -1. The descending check therefore requires them to come
    // after every asset with a value, even 0.
    return a["metadata"]["completion"].is_null() ? -1 : a["metadata"]["completion"].get<int>();
  };
  EXPECT_TRUE(std::is_sorted(completion.begin(), completion.end(),
                             [&](auto& x, auto& y) { return value(x) > value(y); }));
  // Relevance order is not checked. The test only requires that the sort name is accepted and that
  // the query matches something.
  auto relevance = server().get("/api/catalog?limit=500&q=dragon&sort=relevance");
  ASSERT_EQ(relevance.status, 200);
  EXPECT_GT(relevance.data["matched"].get<int>(), 0);
}

// Three pages of 15, 15 and the rest are gathered into one set. A gap or an overlap between pages
// would leave the set smaller than matched.
TEST_F(VaultApiTest, PagingCoversEveryMatchOnce) {
  auto first = server().get("/api/catalog?limit=15&offset=0");
  auto second = server().get("/api/catalog?limit=15&offset=15");
  auto rest = server().get("/api/catalog?limit=500&offset=30");
  std::set<std::string> ids;
  for (auto* page : {&first, &second, &rest})
    for (auto& a : page->data["assets"]) ids.insert(a["id"]);
  EXPECT_EQ(ids.size(), first.data["matched"].get<std::size_t>());
  // The first page must report more to come. The last page, with limit 500 from offset 30, must
  // not.
  EXPECT_TRUE(first.data["hasMore"].get<bool>());
  EXPECT_FALSE(rest.data["hasMore"].get<bool>());
  EXPECT_EQ(second.data["offset"], 15);

  // limit=0 returns no assets but still computes facets. Every match carries the Dragon species,
  // so its facet count must equal matched.
  auto facets_only = server().get("/api/catalog?limit=0&species=Dragon");
  EXPECT_TRUE(facets_only.data["assets"].empty());
  EXPECT_EQ(facets_only.data["facets"]["species"]["Dragon"], facets_only.data["matched"]);
}

// Facet counts must describe the matching set, not the whole catalog. The species counts are
// recomputed from the returned assets, which is valid because limit=500 returns all of them.
TEST_F(VaultApiTest, FacetsCountTheMatchingAssets) {
  auto reply = server().get("/api/catalog?limit=500&status=Approved");
  std::map<std::string, int> species;
  for (auto& a : reply.data["assets"])
    for (auto& s : a["metadata"]["species"]) ++species[s];
  using Counts = std::map<std::string, int>;
  EXPECT_EQ(reply.data["facets"]["species"].get<Counts>(), species);
  // Summing the kind facet must give matched. This holds only if each asset has exactly one kind.
  int kinds = 0;
  for (auto& [kind, count] : reply.data["facets"]["kind"].items()) kinds += count.get<int>();
  EXPECT_EQ(kinds, reply.data["matched"].get<int>());

  // The global counts endpoint is checked only for being non-empty and for the shape of its first
  // entry.
  auto counts = server().get("/api/facets/counts");
  ASSERT_EQ(counts.status, 200);
  ASSERT_FALSE(counts.data["counts"].empty());
  for (auto member : {"field", "value", "count"})
    EXPECT_TRUE(counts.data["counts"][0].contains(member));
}

// --- Errors ------------------------------------------------------------------------------

struct ErrorCase {
  // Only "GET" selects a GET request below; any other string is sent as POST.
  const char* method;
  const char* target;
  const char* body;  // nullptr: none
  int status;
  // A substring that the reply's error member must contain, so each refusal names the offending
  // field or value.
  const char* message_part;
};

// Every malformed request must get the listed status and an error naming its cause. Afterwards one
// asset record must be byte-for-byte unchanged, which shows that refused edits wrote nothing.
TEST_F(VaultApiTest, BadRequestsAreRefusedWithAMessage) {
  // Several bulk cases target ast-000001 with version 1 and differ in only one wrong detail. The
  // unknown-asset case must be refused with 404 rather than a conflict, and the extra top-level
  // member must be refused rather than ignored.
  const std::vector<ErrorCase> cases = {
      {"GET", "/api/catalog?sort=popular", nullptr, 400, "sort"},
      {"GET", "/api/catalog?limit=501", nullptr, 400, "limit"},
      {"GET", "/api/catalog?offset=-1", nullptr, 400, "offset"},
      {"GET", "/api/catalog?tagMatch=some", nullptr, 400, "tagMatch"},
      {"GET", "/api/catalog?status=Great", nullptr, 400, "status"},
      {"GET", "/api/catalog?from=yesterday", nullptr, 400, "from"},
      {"GET", "/api/catalog?minCompletion=abc", nullptr, 400, "minCompletion"},
      {"GET", "/api/catalog?favoriteList=nobody", nullptr, 400, "favourite list"},
      {"GET", "/api/catalog?q=%zz", nullptr, 400, "percent"},
      {"GET", "/api/assets/ast-999999", nullptr, 404, "ast-999999"},
      {"GET", "/api/history/ast-999999", nullptr, 404, "ast-999999"},
      {"GET", "/api/nothing-here", nullptr, 404, "Unknown request"},
      {"GET", "/api/quick-preview/f-nope/thumbnail", nullptr, 404, "f-nope"},
      {"GET", "/api/quick-preview/f-1-1/poster", nullptr, 404, "/thumbnail"},
      {"POST", "/api/bulk", "{not json", 400, "not valid JSON"},
      {"POST", "/api/bulk", R"({"items":[],"patch":{"title":"x"}})", 400, "items"},
      {"POST", "/api/bulk", R"({"items":[{"id":"ast-000001","version":1}],"patch":{}})", 400,
       "patch"},
      {"POST", "/api/bulk",
       R"({"items":[{"id":"ast-000001","version":1}],"patch":{"colour":["x"]}})", 400, "colour"},
      {"POST", "/api/bulk",
       R"({"items":[{"id":"ast-000001","version":1}],"patch":{"species":"Dragon"}})", 400, "list"},
      {"POST", "/api/bulk",
       R"({"items":[{"id":"ast-000001","version":1}],"patch":{"completion":140}})", 400,
       "completion"},
      {"POST", "/api/bulk",
       R"({"items":[{"id":"ast-000001","version":1}],"patch":{"status":"Great"}})", 400, "Great"},
      {"POST", "/api/bulk", R"({"items":[{"id":"ast-000001","version":1}],"patch":{"title":""}})",
       400, "title"},
      {"POST", "/api/bulk",
       R"({"items":[{"id":"ast-000001","version":"1"}],"patch":{"title":"x"}})", 400, "version"},
      {"POST", "/api/bulk",
       R"({"items":[{"id":"ast-000001","version":1}],"patch":{"title":"x"},"listMode":"merge"})",
       400, "listMode"},
      {"POST", "/api/bulk", R"({"items":[{"id":"ast-999999","version":1}],"patch":{"title":"x"}})",
       404, "ast-999999"},
      {"POST", "/api/bulk",
       R"({"items":[{"id":"ast-000001","version":1}],"patch":{"notes":"x"},"extra":1})", 400,
       "extra"},
      {"POST", "/api/undo", R"({"id":"ast-000001"})", 400, "version"},
      {"POST", "/api/taxonomy", R"({"field":"species","name":"","definition":"A thing"})", 400,
       "name"},
      {"POST", "/api/taxonomy", R"({"field":"species","name":"Yeti","definition":"x"})", 400,
       "definition"},
      {"POST", "/api/taxonomy", R"({"field":"shoes","name":"Boot","definition":"Footwear"})", 400,
       "shoes"},
      {"POST", "/api/personal", R"({"layout":{}})", 400, "version"},
      {"POST", "/api/personal", R"({"version":1,"layout":[]})", 400, "layout"},
      {"POST", "/api/collections", R"({"name":"","filters":{}})", 400, "name"},
      {"POST", "/api/collections", R"({"name":"Bad","filters":{"sort":"popular"}})", 400, "sort"},
      {"POST", "/api/me", R"({"name":"Nobody"})", 404, "Nobody"},
      {"POST", "/api/assets/ast-000001/star", R"({"starred":"yes"})", 400, "starred"},
      {"POST", "/api/previews/prepare", R"({"fileIds":"f-1-1"})", 400, "fileIds"},
      {"POST", "/api/previews/promote", R"({"fileId":"f-1-1","kind":"poster"})", 400, "kind"},
  };
  // The raw body is compared, not parsed JSON, so any change to the record fails, including a
  // version bump.
  const std::string before = server().get("/api/assets/ast-000001").body;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + (c.body ? c.body : ""));
    // Cases without a body send an empty string. request then adds no JSON content type.
    auto reply = request(server().port(),
                         std::string(c.method) == "GET" ? http::verb::get : http::verb::post,
                         c.target, c.body ? c.body : "");
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // error() is empty when the reply is not a JSON object. find then returns npos and the case
    // fails, so plain-text errors are caught too.
    EXPECT_NE(reply.error().find(c.message_part), std::string::npos) << reply.body;
  }
  EXPECT_EQ(server().get("/api/assets/ast-000001").body, before)
      << "a refused change changed the record";

  // 100000 opening brackets followed by as many closing ones make a small but very deeply nested
  // layout. The server must refuse it as too deeply nested with a 400, not by crashing.
  const std::string deep =
      R"({"version":1,"layout":{"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  auto too_deep = request(server().port(), http::verb::post, "/api/personal", deep);
  EXPECT_EQ(too_deep.status, 400);
  EXPECT_NE(too_deep.error().find("nested"), std::string::npos);

  // request first sets a JSON content type for the non-empty body, then the header loop replaces
  // it with text/plain. The server must refuse that media type with 415.
  auto not_json = request(server().port(), http::verb::post, "/api/bulk", "items=1",
                          {{"Content-Type", "text/plain"}});
  // 415 is the status for an unsupported content type; the error text is not checked here.
  EXPECT_EQ(not_json.status, 415);
  // A body announced over the limit is refused from its headers alone.
  EXPECT_EQ(
      raw_status_line(server().port(),
                      "POST /api/personal HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                      "Content-Length: 3000000\r\n\r\n{}"),
      "413");
}

// --- Editing -----------------------------------------------------------------------------

json bulk_body(const std::vector<json>& assets, const json& patch, const char* mode) {
  // Each item carries the version the caller last read. A snapshot taken before another edit
  // therefore produces a version conflict.
  json items = json::array();
  for (auto& a : assets) items.push_back({{"id", a["id"]}, {"version", a["version"]}});
  json body = {{"items", items}, {"patch", patch}};
  // A null mode leaves listMode out, so the server's default mode applies.
  if (mode) body["listMode"] = mode;
  return body;
}

// Runs add, remove and replace in turn on the same three assets. Each case reloads them first, so
// it starts from the versions and species the previous case left behind.
TEST_F(VaultApiTest, ListModesAddRemoveAndReplace) {
  const std::vector<std::string> ids = {"ast-000010", "ast-000011", "ast-000012"};
  // Reads fresh copies on every call. Reusing an earlier snapshot would send outdated versions and
  // get a conflict.
  auto load = [&] {
    std::vector<json> list;
    for (auto& id : ids) list.push_back(asset(id));
    return list;
  };
  // The predicate compares each asset's species list before and after the edit.
  struct ModeCase {
    const char* mode;
    json patch;
    std::function<bool(const json& before, const json& after)> holds;
  };
  const std::vector<ModeCase> cases = {
      {"add",
       {{"species", {"Kraken", "Griffin"}}},
       [](const json& b, const json& a) {
         // Add keeps the existing order, appends only values not already present, in patch order,
         // and never duplicates.
         json expected = b;
         for (auto v : {"Kraken", "Griffin"})
           if (!has(expected, v)) expected.push_back(v);
         return a == expected;
       }},
      {"remove",
       {{"species", {"Kraken"}}},
       [](const json& b, const json& a) {
         // Remove drops every occurrence of the value and keeps the rest in order. A list without
         // it comes back unchanged.
         json expected = json::array();
         for (auto& v : b)
           if (v != "Kraken") expected.push_back(v);
         return a == expected;
       }},
      {"replace",
       {{"species", {"drake", "Owl Sage"}}},
       [](const json&, const json& a) {
         // Replace ignores the old list. Both inputs are resolved to canonical terms and kept in
         // the given order.
         return a == json({"Dragon", "Owl Sage"});
       }},  // alias → canonical
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto before = load();
    // The body is built from the just-loaded snapshots, so all three versions are current.
    auto reply = server().post("/api/bulk", bulk_body(before, c.patch, c.mode));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // count is the number of assets changed: all three ids in the request.
    EXPECT_EQ(reply.data["count"], 3);
    auto after = load();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // Each asset's version rises by exactly one per accepted edit, even when the list change
      // leaves the species as it was.
      EXPECT_EQ(after[i]["version"], before[i]["version"].get<int>() + 1);
      EXPECT_TRUE(c.holds(before[i]["metadata"]["species"], after[i]["metadata"]["species"]))
          << before[i]["metadata"]["species"] << " -> " << after[i]["metadata"]["species"];
      // The patch names only species, so every other field, shown here by the title, has to stay
      // as it was.
      EXPECT_EQ(after[i]["metadata"]["title"], before[i]["metadata"]["title"]);
    }
  }
}

// One out-of-date item makes the whole bulk request fail with 409. The up-to-date item is left
// exactly as it was.
TEST_F(VaultApiTest, OneStaleVersionRefusesTheWholeEdit) {
  // Both snapshots are taken before the first edit, so the second one is out of date once the next
  // request succeeds.
  auto a = asset("ast-000013"), stale = asset("ast-000014");
  // This edit moves the second asset one version past the snapshot held in stale.
  ASSERT_EQ(server().post("/api/bulk", bulk_body({stale}, {{"notes", "moved on"}}, nullptr)).status,
            200);
  auto reply =
      server().post("/api/bulk", bulk_body({a, stale}, {{"notes", "lost update"}}, "replace"));
  EXPECT_EQ(reply.status, 409);
  EXPECT_NE(reply.error().find("changed"), std::string::npos) << reply.body;
  // The whole record is compared, so a changed version or field on the valid item fails, not just
  // its notes.
  EXPECT_EQ(asset("ast-000013"), a) << "the first item changed although the edit was refused";
  EXPECT_EQ(metadata("ast-000014")["notes"], "moved on");
}

// Six writers send edits at once, all built from the same snapshot. Exactly one may win; the other
// five must get 409, and the version may rise only once.
TEST_F(VaultApiTest, ConcurrentWritersCannotLoseAnUpdate) {
  const json start = asset("ast-000015");
  std::vector<std::future<int>> writers;
  for (int i = 0; i < 6; ++i)
    writers.push_back(std::async(std::launch::async, [&, i] {
      return server()
          .post("/api/bulk",
                bulk_body({start}, {{"notes", "writer " + std::to_string(i)}}, nullptr))
          .status;
    }));
  int ok = 0, conflict = 0;
  for (auto& w : writers) {
    int status = w.get();
    // The boolean comparisons add 0 or 1. Any status other than 200 or 409 is counted in neither
    // total.
    ok += status == 200;
    conflict += status == 409;
  }
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(conflict, 5);
  EXPECT_EQ(asset("ast-000015")["version"], start["version"].get<int>() + 1);
}

// An edit shows up first in the history with before and after values and who made it. Undo needs
// the current version and adds a new version plus its own history entry.
TEST_F(VaultApiTest, HistoryRecordsChangesAndUndoRevertsTheLastOne) {
  const json start = asset("ast-000016");
  auto edit = server().post(
      "/api/bulk",
      bulk_body({start}, {{"title", "Renamed for undo"}, {"completion", 55}}, nullptr));
  ASSERT_EQ(edit.status, 200) << edit.body;
  // The version the record should have after the edit.
  const int after_edit = start["version"].get<int>() + 1;

  auto history = server().get("/api/history/ast-000016");
  ASSERT_EQ(history.status, 200);
  ASSERT_TRUE(history.data.is_array());
  // Index 0 is taken as the newest entry, the one this edit added.
  const json& last = history.data[0];
  EXPECT_EQ(last["after"]["title"], "Renamed for undo");
  EXPECT_EQ(last["before"]["title"], start["metadata"]["title"]);
  // The actor is the default local user, because the request sends no cookie.
  EXPECT_EQ(last["actor"], "Elena Marsh");
  EXPECT_TRUE(last["at"].is_string());

  // Undo sends the version it expects the record to have. One behind the current version must be
  // refused.
  auto stale =
      server().post("/api/undo", {{"id", "ast-000016"}, {"version", after_edit - 1}, {"at", 1}});
  EXPECT_EQ(stale.status, 409) << stale.body;
  auto undo =
      server().post("/api/undo", {{"id", "ast-000016"}, {"version", after_edit}, {"at", 1}});
  // The accepted undo restores both edited fields and counts as a change of its own: version
  // after_edit + 1.
  ASSERT_EQ(undo.status, 200) << undo.body;
  auto now = asset("ast-000016");
  EXPECT_EQ(now["metadata"]["title"], start["metadata"]["title"]);
  EXPECT_EQ(now["metadata"]["completion"], start["metadata"]["completion"]);
  EXPECT_EQ(now["version"], after_edit + 1);
  EXPECT_EQ(server().get("/api/history/ast-000016").data[0]["kind"], "undo");
}

// Stars belong to the user who set them. Starring as the default user must not change what another
// local user, chosen by cookie, sees for the same asset.
TEST_F(VaultApiTest, StarsArePersonal) {
  const std::map<std::string, std::string> as_noor = {{"Cookie", "zavo_local_user=u-noor"}};
  const json noor_before = server().get("/api/assets/ast-000017", as_noor).data["starred"];
  // Sent without a cookie, so the star belongs to the default user.
  auto star = server().post("/api/assets/ast-000017/star", {{"starred", true}});
  ASSERT_EQ(star.status, 200) << star.body;
  EXPECT_TRUE(asset("ast-000017")["starred"].get<bool>());
  auto mine = server().get("/api/catalog?limit=500&starred=true").data["assets"];
  EXPECT_TRUE(
      std::any_of(mine.begin(), mine.end(), [](auto& a) { return a["id"] == "ast-000017"; }));
  // The other user's flag is compared with its own earlier value rather than with false, so the
  // test does not depend on seed data.
  EXPECT_EQ(server().get("/api/assets/ast-000017", as_noor).data["starred"], noor_before);
  ASSERT_EQ(server().post("/api/assets/ast-000017/star", {{"starred", false}}).status, 200);
  EXPECT_FALSE(asset("ast-000017")["starred"].get<bool>());
  // At least four favourite lists, and the first must have every member the UI reads.
  auto lists = server().get("/api/favorites").data["lists"];
  ASSERT_GE(lists.size(), 4u);
  for (auto member : {"id", "name", "count", "group"}) EXPECT_TRUE(lists[0].contains(member));
}

// --- Users and roles ---------------------------------------------------------------------

TEST_F(VaultApiTest, LocalModeOffersFiveUsersAndSwitchesByCookie) {
  // Without studio mode, /api/me lists five local users, one per role. Switching by name sets a
  // cookie that later requests use to act as that user.
  auto me = server().get("/api/me");
  ASSERT_EQ(me.status, 200);
  EXPECT_FALSE(me.data["studio"]["enabled"].get<bool>());
  EXPECT_EQ(me.data["users"].size(), 5u);
  std::set<std::string> roles;
  for (auto& u : me.data["users"]) roles.insert(u["role"]);
  EXPECT_EQ(roles,
            (std::set<std::string>{"viewer", "contributor", "reviewer", "librarian", "admin"}));

  auto switched = server().post("/api/me", {{"name", "Noor Haddad"}});
  ASSERT_EQ(switched.status, 200) << switched.body;
  EXPECT_EQ(switched.data["user"]["role"], "viewer");
  // The lower-cased header name comes from request. If several Set-Cookie headers came back, they
  // would be joined with newlines.
  const std::string cookie = switched.headers["set-cookie"];
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos);
  // Kept across a restart, which would otherwise fall back to the default administrator.
  EXPECT_NE(cookie.find("; Max-Age="), std::string::npos) << cookie;
  // Only the name=value part before the first ';' is sent back, the way a browser would.
  const std::map<std::string, std::string> as_viewer = {
      {"Cookie", cookie.substr(0, cookie.find(';'))}};
  EXPECT_EQ(server().get("/api/me", as_viewer).data["user"]["name"], "Noor Haddad");

  // A viewer's bulk edit must be refused with 403, and the record, including its version, must
  // stay unchanged.
  auto a = asset("ast-000018");
  auto refused =
      server().post("/api/bulk", bulk_body({a}, {{"notes", "viewer edit"}}, nullptr), as_viewer);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(asset("ast-000018"), a);
}

// --- Vocabulary, personal state, collections, assist, exports ------------------------------

TEST_F(VaultApiTest, VocabularyTermsAreUniqueAndAliasesResolve) {
  // The seeded vocabulary has more than 150 terms. The first one is checked for the members the UI
  // reads.
  auto terms = server().get("/api/taxonomy").data["terms"];
  ASSERT_GT(terms.size(), 150u);
  for (auto member : {"id", "field", "name", "aliases", "definition"})
    EXPECT_TRUE(terms[0].contains(member));

  // Aliases may arrive as one comma-separated string. The reply must hold them as a list of
  // trimmed strings.
  auto created = server().post("/api/taxonomy", {{"field", "species"},
                                                 {"name", "Ice Moth"},
                                                 {"definition", "A moth of the frozen north."},
                                                 {"aliases", "frost moth, snowwing"}});
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.data["aliases"], json({"frost moth", "snowwing"}));
  // A name that differs only in case, sent without an id, counts as creating a duplicate. It is
  // refused with 409 and the error names the existing term.
  auto again = server().post("/api/taxonomy", {{"field", "species"},
                                               {"name", "ice moth"},
                                               {"definition", "A pale moth of the frozen north."},
                                               {"aliases", json::array({"frost moth"})}});
  EXPECT_EQ(again.status, 409) << "a new term is created explicitly: " << again.body;
  EXPECT_NE(again.error().find("Ice Moth"), std::string::npos) << again.body;
  // With the id, the same body updates the term in place: same id, new definition.
  auto updated = server().post("/api/taxonomy", {{"id", created.data["id"]},
                                                 {"field", "species"},
                                                 {"name", "Ice Moth"},
                                                 {"definition", "A pale moth of the frozen north."},
                                                 {"aliases", json::array({"frost moth"})}});
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.data["id"], created.data["id"]);
  EXPECT_EQ(updated.data["definition"], "A pale moth of the frozen north.");
  // An alias already used by another term is refused with 409, and the error names that other
  // term.
  auto clash = server().post("/api/taxonomy", {{"field", "species"},
                                               {"name", "Wyrmling"},
                                               {"definition", "A young dragon."},
                                               {"aliases", json::array({"Drake"})}});
  EXPECT_EQ(clash.status, 409);
  EXPECT_NE(clash.error().find("Dragon"), std::string::npos);

  auto a = asset("ast-000019");
  // Tag values are normalised before lookup: outer spaces trimmed, inner runs collapsed, case
  // ignored. The value then resolves through the new alias to its canonical term.
  auto edit =
      server().post("/api/bulk", bulk_body({a}, {{"species", {"  FROST   moth "}}}, nullptr));
  ASSERT_EQ(edit.status, 200) << edit.body;
  EXPECT_EQ(metadata("ast-000019")["species"], json({"Ice Moth"}));
}

TEST_F(VaultApiTest, PersonalStateNeedsTheCurrentVersion) {
  // The version for this user's personal state is read before saving, because every save must send
  // it.
  auto first = server().get("/api/personal", {{"Cookie", "zavo_local_user=u-ines"}});
  ASSERT_EQ(first.status, 200);
  const int version = first.data["version"];
  const std::map<std::string, std::string> ines = {{"Cookie", "zavo_local_user=u-ines"}};
  // Saves succeed only at the current version. The first save uses the value just read, the second
  // uses version + 1.
  auto saved =
      server().post("/api/personal", {{"version", version}, {"layout", {{"cardSize", 300}}}}, ines);
  ASSERT_EQ(saved.status, 200) << saved.body;
  // Layout keys are merged with what is stored, not replaced. Basket is set as sent.
  auto merged = server().post(
      "/api/personal",
      {{"version", version + 1}, {"layout", {{"galleryView", "list"}}}, {"basket", {"ast-000001"}}},
      ines);
  ASSERT_EQ(merged.status, 200) << merged.body;
  EXPECT_EQ(merged.data["layout"], json({{"cardSize", 300}, {"galleryView", "list"}}));
  EXPECT_EQ(merged.data["basket"], json({"ast-000001"}));
  // Reusing the first version is now stale and must be refused with 409, leaving the basket as the
  // merge stored it.
  auto stale =
      server().post("/api/personal", {{"version", version}, {"basket", json::array()}}, ines);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(server().get("/api/personal", ines).data["basket"], json({"ast-000001"}));
}

// A saved search posted with its filters must then appear among the collections the catalog answer
// returns.
TEST_F(VaultApiTest, SavedSearchesJoinTheCatalogAnswer) {
  auto saved = server().post(
      "/api/collections",
      {{"name", "Hero dragons"}, {"filters", {{"species", "Dragon"}, {"quality", "Hero"}}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // limit=0 is enough here: collections come with the catalog answer even when no assets are
  // requested.
  auto collections = server().get("/api/catalog?limit=0").data["collections"];
  EXPECT_TRUE(std::any_of(collections.begin(), collections.end(),
                          [](auto& c) { return c["name"] == "Hero dragons"; }));
}

// Search assist picks vocabulary terms out of free text. An exact name found inside the sentence
// scores 1.0. A partial word maps to the closest term with a lower score.
TEST_F(VaultApiTest, SearchAssistFindsTermsInsideTheText) {
  auto reply = server().get("/api/search/assist?q=dragons%20by%20ines%20calder");
  ASSERT_EQ(reply.status, 200);
  auto terms = reply.data["terms"];
  ASSERT_FALSE(terms.empty());
  EXPECT_EQ(terms[0]["field"], "artists");
  EXPECT_EQ(terms[0]["value"], "Ines Calder");
  // The first term is the artist name found in the text, with the full score.
  EXPECT_EQ(terms[0]["score"], 1.0);
  // A prefix of a species name gives a match that is only partial.
  auto partial = server().get("/api/search/assist?q=gryph").data["terms"];
  ASSERT_FALSE(partial.empty());
  EXPECT_EQ(partial[0]["value"], "Griffin");
  EXPECT_LT(partial[0]["score"].get<double>(), 1.0);
}

// The current-search export returns every match, and its counts agree with its asset list. The
// full export is sent as a download and reports 40 records, the same count the status sentence
// shows.
TEST_F(VaultApiTest, ExportsCarryTheSearchAndTheCatalog) {
  auto current = server().get("/api/export/current?species=Dragon");
  ASSERT_EQ(current.status, 200);
  EXPECT_EQ(current.data["returned"], current.data["matched"]);
  EXPECT_EQ(current.data["assets"].size(), current.data["returned"].get<std::size_t>());
  auto all = server().get("/api/export");
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.data["total"], 40);
  EXPECT_NE(all.headers["content-disposition"].find("attachment"), std::string::npos);
  // No export jobs exist, so the jobs list is empty.
  EXPECT_EQ(server().get("/api/exports").data, json({{"jobs", json::array()}}));
  auto status = server().get("/api/status");
  EXPECT_EQ(status.data["offline"], false);
  EXPECT_EQ(status.data["health"], "Studio service connected · 40 file records");
}

// Each case starts its own TestServer, seeded with the given number of records, and removes it at
// the end of the loop body. One record takes the singular noun; 1234 is written with a thousands
// comma.
TEST(VaultStatusTest, TheStatusSentenceCountsFileRecordsAsThePageWritesNumbers) {
  const std::pair<int, const char*> cases[] = {
      {1, "Studio service connected · 1 file record"},
      {1234, "Studio service connected · 1,234 file records"},
  };
  for (auto& [records, sentence] : cases) {
    Options options;
    options.records = records;
    // TestServer replaces only a record count of 300 with 40, so 1 and 1234 reach the server
    // unchanged.
    TestServer server(options);
    auto status = server.get("/api/status");
    EXPECT_EQ(status.data["health"], sentence) << records;
    EXPECT_EQ(status.data["records"], records);
  }
}

// --- Previews and test control ------------------------------------------------------------

std::string thumbnail_of(const json& a) {
  // An asset without a thumbnail URL gives an empty string, which with_thumbnails uses to skip it.
  return a["media"]["thumbnail"].is_string() ? a["media"]["thumbnail"].get<std::string>() : "";
}

// Keeps assets that have a thumbnail URL and whose source is not missing. An asset with no
// sourceState counts as present.
std::vector<json> with_thumbnails(const json& assets) {
  std::vector<json> out;
  for (auto& a : assets)
    if (!thumbnail_of(a).empty() &&
        (a["sourceState"].is_null() || a["sourceState"]["state"] != "missing"))
      out.push_back(a);
  return out;
}

// The first thumbnail-capable asset starts uncached. Fetching its thumbnail and preview must
// return real JPEG data, after which the asset reports a cached thumbnail and counts as
// preview-ready.
TEST_F(VaultApiTest, ThumbnailsAreJpegsMadeOnceAndThenCached) {
  auto assets = with_thumbnails(all_assets());
  ASSERT_GE(assets.size(), 3u);
  const json a = assets[0];
  EXPECT_FALSE(a["media"]["thumbnailCached"].get<bool>());
  for (const char* kind : {"thumbnail", "preview"}) {
    std::string url = a["media"][kind];
    auto reply = server().get(url);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.headers["content-type"], "image/jpeg");
    // More than 1000 bytes, and leading bytes checked as well as the header, so a tiny or
    // mislabelled reply fails.
    ASSERT_GT(reply.body.size(), 1000u);
    EXPECT_EQ(static_cast<unsigned char>(reply.body[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(reply.body[1]), 0xD8);
  }
  EXPECT_TRUE(asset(a["id"])["media"]["thumbnailCached"].get<bool>());
  auto ready = server().get("/api/catalog?limit=500&preview=ready").data["assets"];
  EXPECT_TRUE(std::any_of(ready.begin(), ready.end(), [&](auto& x) { return x["id"] == a["id"]; }));

  // The source file now exists under the data directory at its reported path.
  std::string path = a["files"][0]["path"];
  // The file whose id appears in the thumbnail URL is the one that was drawn. Without such a file,
  // the first file's path is used.
  for (auto& f : a["files"])
    if (thumbnail_of(a).find(f["id"].get<std::string>()) != std::string::npos) path = f["path"];
  // The reported path under /share/ maps onto the data directory's share folder.
  EXPECT_TRUE(std::filesystem::exists(server().dir() / "share" /
                                      path.substr(std::string("/share/").size())));
}

// Checks three test controls in order: forced failures, offline mode, and the preview counters.
TEST_F(VaultApiTest, ControlledFailuresOfflineSourceAndCounters) {
  auto assets = with_thumbnails(all_assets());
  ASSERT_GE(assets.size(), 6u);
  const std::string url = thumbnail_of(assets[1]);

  // Forced failures apply to the next two requests. The third one succeeds again.
  ASSERT_EQ(server().post("/__control/fail", {{"count", 2}, {"status", 503}}).status, 200);
  EXPECT_EQ(server().get(url).status, 503);
  auto second = server().get(url);
  EXPECT_EQ(second.status, 503);
  EXPECT_FALSE(second.error().empty());
  EXPECT_EQ(server().get(url).status, 200);

  // Offline mode still serves previews already cached. The thumbnail for assets[1] was cached by
  // the fetch that succeeded above, while assets[2] was never fetched.
  ASSERT_EQ(server().post("/__control/offline", {{"offline", true}}).status, 200);
  EXPECT_EQ(server().get("/api/status").data["offline"], true);
  EXPECT_EQ(server().get(url).status, 200) << "cached previews stay available offline";
  auto uncached = server().get(thumbnail_of(assets[2]));
  EXPECT_EQ(uncached.status, 503);
  // The offline refusal is also shown on the asset's source state.
  EXPECT_EQ(asset(assets[2]["id"])["sourceState"]["state"], "offline");
  ASSERT_EQ(server().post("/__control/offline", {{"offline", false}}).status, 200);

  // Prefetches, prepare and promotion are counted.
  auto prefetched =
      server().get(thumbnail_of(assets[3]), {{"X-Rader-Preview-Priority", "prefetch"}});
  EXPECT_EQ(prefetched.status, 200);
  std::string file_id = thumbnail_of(assets[4]).substr(std::string("/api/quick-preview/").size());
  file_id = file_id.substr(0, file_id.find('/'));
  auto prepared = server().post("/api/previews/prepare", {{"fileIds", {file_id}}});
  ASSERT_EQ(prepared.status, 200) << prepared.body;
  auto promoted = server().post("/api/previews/promote",
                                {{"fileId", file_id}, {"kind", "thumbnail"}, {"generation", "1"}});
  ASSERT_EQ(promoted.status, 200) << promoted.body;
  // This test makes exactly one prefetch, one prepare and one promotion, so each counter should
  // read 1 and the promotion should name the file.
  auto counters = server().get("/__control/counters").data;
  EXPECT_EQ(counters["prefetchRequests"], 1);
  EXPECT_EQ(counters["prepareRequests"], 1);
  EXPECT_EQ(counters["promotionCount"], 1);
  EXPECT_EQ(counters["promotions"][0]["fileId"], file_id);
  EXPECT_GE(counters["maxPreviewInFlight"].get<int>(), 1);
  // Once every reply has been read, no preview request is still in flight.
  EXPECT_EQ(counters["previewInFlight"], 0);
}

// An added 300 ms delay on preview requests keeps three parallel fetches open at the same time.
// The peak in-flight count must reach exactly 3.
TEST_F(VaultApiTest, PreviewRequestsInFlightAreCountedAtTheirPeak) {
  auto assets = with_thumbnails(all_assets());
  ASSERT_GE(assets.size(), 10u);
  ASSERT_EQ(
      server().post("/__control/latency", {{"path", "/api/quick-preview/"}, {"ms", 300}}).status,
      200);
  std::vector<std::future<int>> fetches;
  // Assets 5 to 7 are distinct, so the three requests run side by side on different files.
  for (int i = 5; i < 8; ++i)
    fetches.push_back(std::async(std::launch::async,
                                 [&, i] { return server().get(thumbnail_of(assets[i])).status; }));
  for (auto& f : fetches) EXPECT_EQ(f.get(), 200);
  auto counters = server().get("/__control/counters").data;
  // Exactly 3 also shows that nothing else was counted as a preview request, the counter read
  // included.
  EXPECT_EQ(counters["maxPreviewInFlight"], 3);
  EXPECT_EQ(counters["previewRequests"], 3);
}

// --- Studio sign-in ----------------------------------------------------------------------

class StudioModeTest : public SharedServerTest<StudioModeTest> {
 public:
  // Studio mode with a shared secret. Sign-in checks the secret, and API requests need a session
  // cookie.
  static Options server_options() {
    Options options;
    options.studio = true;
    options.studio_secret = "correct horse battery";
    return options;
  }
};

// Without a session, API requests get 401 and a login flag. The sign-in page carries the decoded
// return path, and a correct sign-in sets a cookie that grants access until logout.
TEST_F(StudioModeTest, ApiNeedsASignInAndTheSessionCookieGivesIt) {
  for (auto target : {"/api/me", "/api/catalog", "/api/assets/ast-000001", "/api/status"}) {
    auto reply = server_->get(target);
    EXPECT_EQ(reply.status, 401) << target;
    EXPECT_EQ(reply.data["login"], true) << target;
  }
  // returnTo arrives percent-encoded and must appear decoded in the form's value attribute.
  auto page = server_->get("/login?returnTo=%2F%3Fasset%3Dast-000001");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<form"), std::string::npos);
  EXPECT_NE(page.body.find("value=\"/?asset=ast-000001\""), std::string::npos);

  // A wrong secret is refused with 401, and the cookie is never read.
  EXPECT_EQ(server_->post("/api/login", {{"name", "Ravi Okafor"}, {"secret", "wrong"}}).status,
            401);
  auto signed_in =
      server_->post("/api/login", {{"name", "Ravi Okafor"}, {"secret", "correct horse battery"}});
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  const std::string cookie = signed_in.headers["set-cookie"];
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos);
  // Only the name=value part of the cookie is sent back.
  const std::map<std::string, std::string> session = {
      {"Cookie", cookie.substr(0, cookie.find(';'))}};

  auto me = server_->get("/api/me", session);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.data["user"]["name"], "Ravi Okafor");
  EXPECT_TRUE(me.data["user"]["studio"].get<bool>());
  EXPECT_TRUE(me.data["studio"]["enabled"].get<bool>());
  EXPECT_EQ(server_->post("/api/session/activity", json::object(), session).status, 200);
  // A signed-in studio user cannot switch identity through /api/me; that is a local-mode feature.
  EXPECT_EQ(server_->post("/api/me", {{"name", "Elena Marsh"}}, session).status, 403);

  // After logout the same cookie no longer grants access.
  EXPECT_EQ(server_->post("/api/logout", json::object(), session).status, 200);
  EXPECT_EQ(server_->get("/api/me", session).status, 401);
}

// A form sign-in sends the browser on only to a path on this site. An absolute URL and a "//host"
// path both fall back to "/".
TEST_F(StudioModeTest, FormSignInReturnsOnlyWithinTheSite) {
  struct Case {
    const char* return_to;
    const char* location;
  };
  // The first case keeps its decoded path. The other two are rejected to the site root.
  for (auto c : {Case{"%2F%3Fasset%3Dx", "/?asset=x"}, Case{"https%3A%2F%2Fevil.example%2F", "/"},
                 Case{"%2F%2Fevil.example", "/"}}) {
    auto reply = request(
        server_->port(), http::verb::post, "/login",
        std::string("name=Ines+Calder&secret=correct+horse+battery&returnTo=") + c.return_to,
        {{"Content-Type", "application/x-www-form-urlencoded"}});
    // Signed in: a page that moves on to the return path, so the cookie survives clients that
    // follow redirects themselves.
    EXPECT_EQ(reply.status, 200);
    // The reply is a page with an immediate refresh to the checked path, not a redirect status.
    EXPECT_NE(reply.body.find(std::string("content=\"0;url=") + c.location + "\""),
              std::string::npos)
        << reply.body;
    EXPECT_NE(reply.headers["set-cookie"].find("zavo_session="), std::string::npos);
  }
  // A wrong secret gets a 303 redirect back to the login page with a failure flag, and no cookie
  // is set.
  auto wrong = request(server_->port(), http::verb::post, "/login",
                       "name=Ines+Calder&secret=nope&returnTo=%2F",
                       {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(wrong.status, 303);
  EXPECT_EQ(wrong.headers["location"].rfind("/login?failed=1", 0), 0u);
  EXPECT_EQ(wrong.headers.count("set-cookie"), 0u);
}

}  // namespace
}  // namespace zavo::vaultsim::test
