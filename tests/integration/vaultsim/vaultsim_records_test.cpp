// Contract tests for what the inspector, the metadata editor and the image record rely on: the
// record's change round trip with every record part, history per asset, the server's own time on
// each answer, and the synthetic vocabulary that measurements start from.
#include <regex>

#include "vaultsim_client.h"
#include "vaultsim_fixture.h"

namespace zavo::vaultsim::test {
namespace {

class RecordsApiTest : public SharedServerTest<RecordsApiTest> {
 public:
  static Options server_options() {
    Options options;
    // Enables the /__control endpoints, which the vocabulary test uses.
    options.test_control = true;
    return options;
  }

 protected:
  static json asset(const std::string& id, const std::map<std::string, std::string>& headers = {}) {
    return server().get("/api/assets/" + id, headers).data;
  }
  // Builds a one-item bulk request carrying the version that was read earlier, so a copy that
  // another save has overtaken is refused with 409 and not applied.
  static Reply save(const json& a, const json& patch,
                    const std::map<std::string, std::string>& headers = {}) {
    json body = {{"items", {{{"id", a["id"]}, {"version", a["version"]}}}}, {"patch", patch}};
    return server().post("/api/bulk", body, headers);
  }
};

TEST_F(RecordsApiTest, AnImageRecordSaveKeepsEveryPartAndResolvesAliases) {
  auto terms = server().get("/api/taxonomy").data["terms"];
  json species;
  // Takes the last species term that has an alias, since the test needs an alias to resolve.
  for (auto& t : terms)
    if (t["field"] == "species" && !t["aliases"].empty()) species = t;
  ASSERT_FALSE(species.is_null()) << "the sample vocabulary has a species with an alias";
  const std::string alias = species["aliases"][0];

  const json start = asset("ast-000021");
  // The alias is given both in the species list and inside a subject, and the checks below expect
  // both to be stored under the term's canonical name.
  auto reply = save(start, {{"species", {alias}},
                            {"subjects", {{{"species", alias}, {"count", 7}}}},
                            {"kind", "Species art"},
                            {"creationOrigin", "Human + AI"},
                            {"sceneSummary", "A herd crossing a river at dusk."},
                            {"reviewedFields", {"species", "kind"}}});
  ASSERT_EQ(reply.status, 200) << reply.body;

  const json m = asset("ast-000021")["metadata"];
  EXPECT_EQ(m["species"], json({species["name"]}));
  EXPECT_EQ(m["subjects"], json({{{"species", species["name"]}, {"count", 7}}}));
  EXPECT_EQ(m["kind"], "Species art");
  EXPECT_EQ(m["creationOrigin"], "Human + AI");
  EXPECT_EQ(m["sceneSummary"], "A herd crossing a river at dusk.");
  EXPECT_EQ(m["reviewedFields"], json({"species", "kind"}));
}

TEST_F(RecordsApiTest, AnotherUsersSaveMovesTheVersionAndNamesThemInHistory) {
  const std::map<std::string, std::string> as_ines = {{"Cookie", "zavo_local_user=u-ines"}};
  const json mine = asset("ast-000022");
  // The other user loads and saves first, which moves the version past the one held in mine.
  ASSERT_EQ(save(asset("ast-000022", as_ines), {{"notes", "Checked by review."}}, as_ines).status,
            200);

  // The version this browser loaded is now stale: the change is refused and nothing changes.
  auto stale = save(mine, {{"notes", "Mine."}});
  EXPECT_EQ(stale.status, 409) << stale.body;
  EXPECT_NE(stale.error().find("changed since you loaded it"), std::string::npos) << stale.error();
  const json now = asset("ast-000022");
  EXPECT_EQ(now["version"], mine["version"].get<int>() + 1);
  EXPECT_EQ(now["metadata"]["notes"], "Checked by review.");

  auto history = server().get("/api/history/ast-000022").data;
  ASSERT_FALSE(history.empty());
  // Entry 0 is the newest. It names the other user by display name and records the version that
  // user's save started from.
  EXPECT_EQ(history[0]["actor"], "Ines Calder");
  EXPECT_EQ(history[0]["versionBefore"], mine["version"]);
}

TEST_F(RecordsApiTest, ABulkEditWritesOneHistoryEntryPerAssetAndOnlyChangedFields) {
  const std::vector<std::string> ids = {"ast-000023", "ast-000024"};
  json items = json::array();
  std::vector<json> before;
  for (auto& id : ids) {
    before.push_back(asset(id));
    items.push_back({{"id", id}, {"version", before.back()["version"]}});
  }
  // The status is set to the first asset's current value, so for that asset it is no change and
  // must be missing from the history entry. listMode "add" adds the colour to the existing list.
  json body = {
      {"items", items},
      {"patch", {{"status", before[0]["metadata"]["status"]}, {"colors", {"Ultramarine haze"}}}},
      {"listMode", "add"}};
  auto reply = server().post("/api/bulk", body);
  ASSERT_EQ(reply.status, 200) << reply.body;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto entry = server().get("/api/history/" + ids[i]).data.at(0);
    EXPECT_EQ(entry["kind"], "edit");
    EXPECT_EQ(entry["version"], before[i]["version"].get<int>() + 1);
    EXPECT_TRUE(entry["after"].contains("colors")) << entry.dump();
    // A field that kept its value is not part of the entry.
    if (before[i]["metadata"]["status"] == before[0]["metadata"]["status"]) {
      EXPECT_FALSE(entry["after"].contains("status")) << entry.dump();
    }
  }
}

TEST_F(RecordsApiTest, EveryAnswerCarriesTheServersOwnTime) {
  // regex_match must match the whole header: "app;dur=" followed by a number with exactly two
  // decimals, such as "app;dur=3.07".
  const std::regex timing(R"(app;dur=\d+\.\d\d)");
  // The unknown asset is included so that error answers are shown to carry the header as well.
  for (auto target : {"/api/catalog?limit=1", "/api/assets/ast-000001", "/api/assets/nope"}) {
    auto reply = server().get(target);
    EXPECT_TRUE(std::regex_match(reply.headers["server-timing"], timing))
        << target << ": " << reply.headers["server-timing"];
  }
}

TEST_F(RecordsApiTest, TheVocabularyGrowsByGeneratedTermsThatResolveLikeOthers) {
  const auto before = server().get("/api/taxonomy").data["terms"].size();
  auto grown = server().post("/__control/vocabulary", {{"count", 500}});
  ASSERT_EQ(grown.status, 200) << grown.body;
  // The reply reports how many terms were added, which must equal the count requested.
  EXPECT_EQ(grown.data["terms"], before + 500);

  auto terms = server().get("/api/taxonomy").data["terms"];
  ASSERT_EQ(terms.size(), before + 500);
  const json& last = terms.back();
  EXPECT_TRUE(last["definition"].get<std::string>().size() >= 3);
  // A generated term's alias resolves to it like any other alias.
  const json a = asset("ast-000025");
  ASSERT_EQ(save(a, {{last["field"].get<std::string>(), {last["aliases"][0]}}}).status, 200);
  EXPECT_EQ(asset("ast-000025")["metadata"][last["field"].get<std::string>()],
            json({last["name"]}));

  // Zero, a negative count and 100001 are all refused, so there is an upper limit below 100001.
  for (int count : {0, -1, 100001})
    EXPECT_EQ(server().post("/__control/vocabulary", {{"count", count}}).status, 400) << count;
}

// Each cookie picks a local user and therefore that user's role: two contributors and one
// librarian.
const std::map<std::string, std::string> kContributor = {{"Cookie", "zavo_local_user=u-tomasz"}};
const std::map<std::string, std::string> kOtherContributor = {{"Cookie", "zavo_local_user=u-ines"}};
const std::map<std::string, std::string> kLibrarian = {{"Cookie", "zavo_local_user=u-ravi"}};

TEST_F(RecordsApiTest, UndoRevertsOnlyTheCallersOwnChangeUnlessAStewardAsks) {
  // Undo names the asset and its current version, the one that the save being undone produced.
  auto undo = [&](const json& a, const std::map<std::string, std::string>& who) {
    return server().post("/api/undo", {{"id", a["id"]}, {"version", a["version"]}}, who);
  };
  json a = asset("ast-000021");
  const json title = a["metadata"]["title"];
  ASSERT_EQ(save(a, {{"title", "Tomasz's title"}}, kContributor).status, 200);
  a = asset("ast-000021");
  auto reply = undo(a, kOtherContributor);
  // A contributor cannot undo another member's edit, and the refused undo leaves the title as it
  // was.
  EXPECT_EQ(reply.status, 403) << "another member's edit: " << reply.body;
  EXPECT_EQ(asset("ast-000021")["metadata"]["title"], "Tomasz's title");

  reply = undo(a, kContributor);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(asset("ast-000021")["metadata"]["title"], title);

  a = asset("ast-000021");
  ASSERT_EQ(save(a, {{"title", "Once more"}}, kContributor).status, 200);
  // The librarian role may undo an edit made by someone else, which brings the original title
  // back.
  reply = undo(asset("ast-000021"), kLibrarian);
  EXPECT_EQ(reply.status, 200) << "stewards undo anyone's edit: " << reply.body;
  EXPECT_EQ(asset("ast-000021")["metadata"]["title"], title);
}

}  // namespace
}  // namespace zavo::vaultsim::test
