// Contract tests for the stewards' and administrators' requests: vocabulary rename, merge and
// undo with snapshots and conflicts; saved searches with their trash; operations and preview
// status; sidecars beside the files; members, invitations and the administrator setup.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "base/db.h"
#include "vaultsim_client.h"

namespace zavo::vaultsim::test {
namespace {

namespace fs = std::filesystem;

// Drives the catalog server's curation and administration endpoints through a TestServer that is
// started fresh for each test with test control switched on. Requests that send no cookie act as
// the server's default user, who can reach setup and members. The two cookie maps pick a
// contributor and a librarian by their local user id. Helpers read terms and records back through
// the API, so each check sees state the way a client would. Some checks also read the server's
// directory directly: the catalog database and its log, snapshots, sidecars, backups and the
// secret file.
const std::map<std::string, std::string> kContributor = {{"Cookie", "zavo_local_user=u-tomasz"}};
const std::map<std::string, std::string> kLibrarian = {{"Cookie", "zavo_local_user=u-ravi"}};

// Reads the whole file as raw bytes. A file that cannot be opened inserts nothing, so the result
// is an empty string rather than an error, and catalog_bytes works whether or not the log file
// exists.
std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every byte of the catalog database with its write-ahead log.
std::string catalog_bytes(const fs::path& dir) {
  // Joining both files means a value that sits only in the write-ahead log, not yet checkpointed
  // into the main file, is still found by a later find().
  return file_text(dir / "catalog.db") + file_text(dir / "catalog.db-wal");
}

// Every test gets its own server, so renames, deletes and role changes made in one test never
// reach another. test_control enables the /__control endpoints that the preview test posts to.
class CurationApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options options;
    options.test_control = true;
    server_ = std::make_unique<TestServer>(options);
  }
  TestServer& server() { return *server_; }

  // term() returns JSON null when no term has the id; the merge test relies on this to see that
  // the merged term is gone.
  json terms() { return server().get("/api/taxonomy").data["terms"]; }
  json term(const std::string& id) {
    for (auto& t : terms())
      if (t["id"] == id) return t;
    return nullptr;
  }
  // A species term that some records name, with those records' ids.
  std::pair<json, std::vector<std::string>> used_species_term() {
    // Only the first 100 records are scanned, so a usage count from the server can exceed the ids
    // found here.
    auto catalog = server().get("/api/catalog?limit=100").data["assets"];
    // Maps each species value to the ids of the records that name it, e.g. two records naming "X"
    // give by_name["X"] = {id1, id2}.
    std::map<std::string, std::vector<std::string>> by_name;
    for (auto& a : catalog)
      for (auto& v : a["metadata"].value("species", json::array())) by_name[v].push_back(a["id"]);
    // At least two records are required so a test can edit or inspect one record and still check
    // another. With no such term the pair is {null, {}}, and callers assert on that.
    for (auto& t : terms())
      if (t["field"] == "species" && by_name.count(t["name"]) && by_name[t["name"]].size() >= 2)
        return {t, by_name[t["name"]]};
    return {nullptr, {}};
  }
  json asset(const std::string& id) { return server().get("/api/assets/" + id).data; }

  std::unique_ptr<TestServer> server_;
};

TEST_F(CurationApiTest, RenameKeepsTheIdTurnsTheOldNameIntoAnAliasAndAuditsEachRecord) {
  auto [t, ids] = used_species_term();
  ASSERT_FALSE(t.is_null()) << "the sample library names a species on two records";
  // The usage count is read before the rename because the rename's "affected" must equal it.
  auto usage = server().get("/api/vocabulary/usage?id=" + t["id"].get<std::string>());
  ASSERT_EQ(usage.status, 200) << usage.body;
  const int count = usage.data["count"];
  EXPECT_GE(count, static_cast<int>(ids.size()));
  // The version is kept so the check below can prove the rename bumped it exactly once.
  const int version_before = asset(ids[0])["version"];

  auto reply =
      server().post("/api/vocabulary/change", {{"id", t["id"]}, {"name", "Renamed beast"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.data["affected"], count);

  json now = term(t["id"]);
  EXPECT_EQ(now["name"], "Renamed beast");
  // The old name must now appear among the term's aliases.
  EXPECT_NE(std::find(now["aliases"].begin(), now["aliases"].end(), t["name"]),
            now["aliases"].end());
  json first = asset(ids[0]);
  EXPECT_EQ(first["version"], version_before + 1);
  auto species = first["metadata"]["species"];
  EXPECT_NE(std::find(species.begin(), species.end(), "Renamed beast"), species.end());
  auto history = server().get("/api/history/" + ids[0]).data;
  // The first history entry is expected to be the rename, with the default user as its actor.
  EXPECT_EQ(history[0]["kind"], "vocabulary");
  EXPECT_EQ(history[0]["actor"], "Elena Marsh");

  // A filter by the old name (a saved search, a link) finds the concept's records.
  std::string old_name = query_value(t["name"].get<std::string>());
  // With limit=0 the test reads only the matched count; the old name goes through query_value
  // before joining the URL.
  auto found = server().get("/api/catalog?limit=0&visual=false&preview=all&species=" + old_name);
  ASSERT_EQ(found.status, 200) << found.body;
  EXPECT_EQ(found.data["matched"], count);

  // The old name still resolves to the concept on a save.
  json saved = asset(ids[1]);
  // The record's current version goes with the item, and the patch names the species by its old
  // name; the saved record must hold the new name.
  auto edit =
      server().post("/api/bulk", {{"items", {{{"id", ids[1]}, {"version", saved["version"]}}}},
                                  {"patch", {{"species", {t["name"]}}}}});
  ASSERT_EQ(edit.status, 200) << edit.body;
  EXPECT_EQ(asset(ids[1])["metadata"]["species"], json({"Renamed beast"}));

  // A snapshot of the catalog came first.
  int snapshots = 0;
  // Counts the non-empty .sqlite files. Exactly one is expected: the rename took a snapshot, and
  // the later bulk edit took none.
  for (auto& e : fs::directory_iterator(server().dir() / "snapshots"))
    snapshots += e.path().extension() == ".sqlite" && fs::file_size(e.path()) > 0;
  EXPECT_EQ(snapshots, 1);
  auto changes = server().get("/api/vocabulary/history").data["changes"];
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]["actor"], "Elena Marsh");
  // A null undone_at marks the change as not yet undone.
  EXPECT_TRUE(changes[0]["undone_at"].is_null());
}

TEST_F(CurationApiTest, RefusedChangesChangeNothing) {
  auto [t, ids] = used_species_term();
  ASSERT_FALSE(t.is_null());
  // Finds one term from a different field and one other species term; these feed the cross-field
  // merge case and the name-collision case.
  json other_field, same_field;
  for (auto& x : terms()) {
    if (x["field"] != "species" && other_field.is_null()) other_field = x;
    if (x["field"] == "species" && x["id"] != t["id"] && same_field.is_null()) same_field = x;
  }
  struct Case {
    std::string what;
    json body;
    std::map<std::string, std::string> as;
    int status;
  };
  // Each case goes to the same endpoint. A whitespace-only name counts as empty, and 151
  // characters is one past the length the server accepts.
  const std::vector<Case> cases = {
      {"merge across fields", {{"id", t["id"]}, {"mergeInto", other_field["id"]}}, {}, 400},
      {"merge into itself", {{"id", t["id"]}, {"mergeInto", t["id"]}}, {}, 400},
      {"rename onto another term's name", {{"id", t["id"]}, {"name", same_field["name"]}}, {}, 409},
      {"empty name", {{"id", t["id"]}, {"name", "  "}}, {}, 400},
      {"name over 150 characters", {{"id", t["id"]}, {"name", std::string(151, 'x')}}, {}, 400},
      {"unknown term", {{"id", "term-nope"}, {"name", "X"}}, {}, 404},
      {"a contributor", {{"id", t["id"]}, {"name", "Mine"}}, kContributor, 403},
  };
  for (auto& c : cases) {
    auto reply = server().post("/api/vocabulary/change", c.body, c.as);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    // Every refusal must also carry an error message, not just a status.
    EXPECT_FALSE(reply.error().empty()) << c.what;
  }
  // The whole term JSON is compared with the copy taken first, so neither the name nor the aliases
  // may have moved.
  EXPECT_EQ(term(t["id"]), t);
  // An empty history proves that no refused request was recorded as a change.
  EXPECT_TRUE(server().get("/api/vocabulary/history").data["changes"].empty());
  EXPECT_EQ(server().get("/api/vocabulary/history", kContributor).status, 403);
}

TEST_F(CurationApiTest, MergeFoldsATermIntoAnotherAndUndoBringsBothBackOnce) {
  auto [t, ids] = used_species_term();
  ASSERT_FALSE(t.is_null());
  json into;
  // Keeps the last other species term found, so the merge target is never t itself.
  for (auto& x : terms())
    if (x["field"] == "species" && x["id"] != t["id"]) into = x;
  const json before = asset(ids[0]);

  auto merged = server().post("/api/vocabulary/change",
                              {{"id", t["id"]}, {"mergeInto", into["id"]}}, kLibrarian);
  ASSERT_EQ(merged.status, 200) << merged.body;
  EXPECT_TRUE(term(t["id"]).is_null());
  json target = term(into["id"]);
  EXPECT_NE(std::find(target["aliases"].begin(), target["aliases"].end(), t["name"]),
            target["aliases"].end());
  auto species = asset(ids[0])["metadata"]["species"];
  // After the merge the record names the target and no longer names the merged term.
  EXPECT_NE(std::find(species.begin(), species.end(), into["name"]), species.end());
  EXPECT_EQ(std::find(species.begin(), species.end(), t["name"]), species.end());

  const std::string change = merged.data["change"]["id"];
  auto undone = server().post("/api/vocabulary/undo", {{"id", change}}, kLibrarian);
  ASSERT_EQ(undone.status, 200) << undone.body;
  // Undo restores both terms exactly, including the target's alias list without the merged name,
  // and the record's species list as it was before.
  EXPECT_EQ(term(t["id"]), t);
  EXPECT_EQ(term(into["id"]), into);
  EXPECT_EQ(asset(ids[0])["metadata"]["species"], before["metadata"]["species"]);
  auto changes = server().get("/api/vocabulary/history").data["changes"];
  EXPECT_FALSE(changes[0]["undone_at"].is_null());

  // The change is already marked undone, so a second undo is refused with 409 instead of applying
  // twice.
  auto again = server().post("/api/vocabulary/undo", {{"id", change}}, kLibrarian);
  EXPECT_EQ(again.status, 409) << again.body;
}

TEST_F(CurationApiTest, UndoIsRefusedWhenALaterEditChangedAnAffectedRecord) {
  auto [t, ids] = used_species_term();
  ASSERT_FALSE(t.is_null());
  auto renamed = server().post("/api/vocabulary/change", {{"id", t["id"]}, {"name", "Later"}});
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  json a = asset(ids[0]);
  // Clearing species on one affected record bumps its version after the rename; that later edit is
  // what blocks the undo.
  auto edit = server().post("/api/bulk", {{"items", {{{"id", ids[0]}, {"version", a["version"]}}}},
                                          {"patch", {{"species", json::array()}}}});
  ASSERT_EQ(edit.status, 200) << edit.body;

  // The undo must be refused as a whole; the checks below show that no other record was rolled
  // back either.
  auto undo = server().post("/api/vocabulary/undo", {{"id", renamed.data["change"]["id"]}});
  EXPECT_EQ(undo.status, 409) << undo.body;
  EXPECT_NE(undo.error().find("edited after this change"), std::string::npos) << undo.error();
  // Nothing was rolled back: the term keeps its new name and the other records theirs.
  EXPECT_EQ(term(t["id"])["name"], "Later");
  auto other = asset(ids[1])["metadata"]["species"];
  EXPECT_NE(std::find(other.begin(), other.end(), "Later"), other.end());
  EXPECT_TRUE(server().get("/api/vocabulary/history").data["changes"][0]["undone_at"].is_null());
}

TEST_F(CurationApiTest, DeletedSavedSearchesWaitInTheTrashAndComeBackWithTheirFilters) {
  // The list is re-read on every call; limit=0 still returns the saved searches alongside the
  // catalog.
  auto collections = [&] { return server().get("/api/catalog?limit=0").data["collections"]; };
  json first = collections()[0];
  const std::string id = first["id"];

  auto renamed = server().post("/api/collections/manage",
                               {{"id", id}, {"action", "rename"}, {"name", "Dragons, approved"}});
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(collections()[0]["name"], "Dragons, approved");
  // A rename changes only the name and keeps the filters the search was saved with.
  EXPECT_EQ(collections()[0]["filters"], first["filters"]);

  ASSERT_EQ(server().post("/api/collections/manage", {{"id", id}, {"action", "delete"}}).status,
            200);
  // A deleted search leaves the list and appears in the trash with the user who deleted it.
  for (auto& c : collections()) EXPECT_NE(c["id"], id);
  auto trash = server().get("/api/collections/trash").data["trash"];
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash[0]["id"], id);
  EXPECT_EQ(trash[0]["deleted_by"], "Elena Marsh");

  ASSERT_EQ(server().post("/api/collections/manage", {{"id", id}, {"action", "restore"}}).status,
            200);
  // Restoring takes the search out of the trash and puts it back with the same id, name and
  // filters.
  EXPECT_TRUE(server().get("/api/collections/trash").data["trash"].empty());
  bool back = false;
  for (auto& c : collections())
    back |= c["id"] == id && c["filters"] == first["filters"] && c["name"] == "Dragons, approved";
  EXPECT_TRUE(back);

  struct Case {
    json body;
    std::map<std::string, std::string> as;
    int status;
  };
  // After the restore the search is no longer in the trash, so restoring it again gives 404. A
  // 101-character name and an empty name are refused, an unknown action gives 400, and a
  // contributor gets 403.
  for (auto& c : std::vector<Case>{
           {{{"id", id}, {"action", "rename"}, {"name", std::string(101, 'n')}}, {}, 400},
           {{{"id", id}, {"action", "rename"}, {"name", ""}}, {}, 400},
           {{{"id", id}, {"action", "restore"}}, {}, 404},
           {{{"id", "col-404"}, {"action", "delete"}}, {}, 404},
           {{{"id", id}, {"action", "burn"}}, {}, 400},
           {{{"id", id}, {"action", "delete"}}, kContributor, 403},
       })
    EXPECT_EQ(server().post("/api/collections/manage", c.body, c.as).status, c.status) << c.body;
}

TEST_F(CurationApiTest, OperationsShowEveryoneTheHealthAndStewardsTheWholeState) {
  // A contributor gets a brief reply that has health but none of the steward-only fields such as
  // failures.
  auto brief = server().get("/api/operations", kContributor);
  ASSERT_EQ(brief.status, 200);
  EXPECT_TRUE(brief.data.contains("health"));
  EXPECT_FALSE(brief.data.contains("failures")) << brief.body;

  auto full = server().get("/api/operations");
  ASSERT_EQ(full.status, 200);
  EXPECT_GT(full.data["counts"]["indexed"], 0);
  EXPECT_GT(full.data["inventoryCount"], 0);
  // Before any scan the last scan is null and the root's state is unknown; the scan action below
  // is what fills both in.
  EXPECT_TRUE(full.data["lastScan"].is_null());
  EXPECT_EQ(full.data["roots"][0]["state"], "unknown");

  // Every action is sent as the librarian, so these checks also show that stewards may run
  // operations.
  auto act = [&](const char* action) {
    return server().post("/api/operations", {{"action", action}}, kLibrarian);
  };
  // Pause and resume each reply with the whole state, so the paused flag can be read straight from
  // the reply.
  EXPECT_EQ(act("pause").data["paused"], true);
  EXPECT_EQ(act("resume").data["paused"], false);
  auto scanned = act("scan");
  ASSERT_EQ(scanned.status, 200) << scanned.body;
  EXPECT_FALSE(scanned.data["lastScan"].is_null());
  EXPECT_EQ(scanned.data["roots"][0]["state"], "online");
  EXPECT_EQ(scanned.data["sourceCounts"][0]["root"], "/share/Art");
  auto backed_up = act("backup");
  ASSERT_EQ(backed_up.status, 200) << backed_up.body;
  EXPECT_FALSE(backed_up.data["lastBackup"].is_null());
  EXPECT_EQ(backed_up.data["artifactBackup"]["complete"], true);
  // The backup must have written at least one file into the server's backups directory.
  EXPECT_FALSE(fs::is_empty(server().dir() / "backups"));
  EXPECT_EQ(act("retry").status, 200);
  EXPECT_EQ(act("explode").status, 400);
  EXPECT_EQ(server().post("/api/operations", {{"action", "pause"}}, kContributor).status, 403);
}

TEST_F(CurationApiTest, PreviewStatusFollowsTheStorageState) {
  // Posts straight to the test control endpoint with request(), outside the server() helpers, to
  // switch the simulated storage pause on or off.
  auto control = [&](const json& value) {
    return request(server().port(), http::verb::post, "/__control/storage",
                   json{{"storagePaused", value}}.dump());
  };
  ASSERT_EQ(control(true).status, 200);
  auto paused = server().get("/api/previews/status", kContributor);
  ASSERT_EQ(paused.status, 200);
  EXPECT_EQ(paused.data["warming"]["storagePaused"], true);
  // The checked count must be above zero, so the status reports work that was actually done while
  // paused.
  EXPECT_GT(paused.data["warming"]["checked"], 0);
  ASSERT_EQ(control(false).status, 200);
  EXPECT_EQ(server().get("/api/previews/status").data["warming"]["storagePaused"], false);
}

TEST_F(CurationApiTest, SidecarsAreWrittenBesideTheFiles) {
  auto reply = server().post("/api/sidecars", json::object(), kLibrarian);
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The sample library yields 40 written sidecars.
  EXPECT_EQ(reply.data["count"], 40);
  json a = asset("ast-000001");
  std::string path = a["files"][0]["path"];
  // Maps the served path into the server's directory: "/share/Art/a/b.png" becomes
  // dir/share/Art/a/b.png.zavo.json.
  fs::path sidecar = server().dir() / "share" / "Art" /
                     (path.substr(std::string("/share/Art/").size()) + ".zavo.json");
  ASSERT_TRUE(fs::exists(sidecar)) << sidecar;
  json content = json::parse(file_text(sidecar));
  EXPECT_EQ(content["asset"], "ast-000001");
  // The sidecar holds the record id and the same metadata the API returns.
  EXPECT_EQ(content["metadata"]["title"], a["metadata"]["title"]);
  EXPECT_EQ(server().post("/api/sidecars", json::object(), kContributor).status, 403);
}

TEST_F(CurationApiTest, AnInvitationCodeIsShownOnceStoredAsAHashAndWorksOnce) {
  auto created = server().post(
      "/api/invitations",
      {{"email", "guest@example.org"}, {"role", "viewer"}, {"accessDays", 10}, {"codeHours", 24}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string code = created.data["code"];
  // The code is returned only in this reply and must be 23 characters long; the link must carry
  // it.
  EXPECT_EQ(code.size(), 23u);
  EXPECT_NE(created.data["link"].get<std::string>().find(code), std::string::npos);

  auto listed = server().get("/api/invitations");
  ASSERT_EQ(listed.status, 200);
  // The list reply never contains the code.
  EXPECT_EQ(listed.body.find(code), std::string::npos) << "the list never shows the code";
  EXPECT_EQ(listed.data["invitations"][0]["email"], "guest@example.org");
  // Joins characters 0–4 and 6–10 of the code, skipping the one at index 5, and that string must
  // not appear anywhere in the database or its log.
  EXPECT_EQ(catalog_bytes(server().dir()).find(code.substr(0, 5) + code.substr(6, 5)),
            std::string::npos)
      << "only the hash is stored";

  auto redeem = [&](const std::string& c, const std::string& name) {
    return server().post("/api/invitations/redeem", {{"code", c}, {"name", name}});
  };
  auto guest = redeem(code, "Gia Guest");
  ASSERT_EQ(guest.status, 200) << guest.body;
  EXPECT_EQ(guest.data["user"]["role"], "viewer");
  // The first redeem used the code up, so a second one is refused with 403.
  EXPECT_EQ(redeem(code, "Gia Again").status, 403) << "a code works once";

  // Revoking ends the guest's access.
  const std::string cookie =
      guest.headers["set-cookie"].substr(0, guest.headers["set-cookie"].find(';'));
  EXPECT_EQ(server().get("/api/me", {{"Cookie", cookie}}).data["user"]["name"], "Gia Guest");
  auto revoked =
      server().post("/api/invitations/revoke", {{"id", created.data["invitation"]["id"]}});
  ASSERT_EQ(revoked.status, 200) << revoked.body;
  // After the revoke the same cookie no longer identifies the guest.
  EXPECT_NE(server().get("/api/me", {{"Cookie", cookie}}).data["user"]["name"], "Gia Guest");
  EXPECT_FALSE(server().get("/api/invitations").data["invitations"][0]["revoked_at"].is_null());
  // Revoking an invitation that is already revoked gives 409.
  EXPECT_EQ(
      server().post("/api/invitations/revoke", {{"id", created.data["invitation"]["id"]}}).status,
      409);
}

TEST_F(CurationApiTest, ExpiredOrRevokedCodesAndBadInvitationsAreRefused) {
  // Each call makes a new invitation with its own code, so one can be expired and the other
  // revoked.
  auto make = [&] {
    return server().post("/api/invitations", {{"email", "g@example.org"}, {"role", "contributor"}});
  };
  auto expired = make(), revoked = make();
  {
    // The expiry is written straight into the database row to put it in the past. The block closes
    // the handle before the next request reaches the server.
    auto db = Database::open(server().dir() / "catalog.db");
    ASSERT_TRUE(db);
    (*db)
        ->prepare("UPDATE invitations SET expires = '2020-01-01T00:00:00Z' WHERE id = ?")
        .bind(1, expired.data["invitation"]["id"].get<std::string>())
        .run();
  }
  server().post("/api/invitations/revoke", {{"id", revoked.data["invitation"]["id"]}});
  // Both the expired code and the revoked code are refused with 403 on redeem.
  for (auto* reply : {&expired, &revoked})
    EXPECT_EQ(
        server()
            .post("/api/invitations/redeem", {{"code", reply->data["code"]}, {"name", "Late"}})
            .status,
        403);

  // The bodies are refused with 400: a malformed email, the admin role, 181 access days, zero code
  // hours, and code hours sent as a string instead of a number.
  for (auto& body : std::vector<json>{{{"email", "not-an-email"}},
                                      {{"email", "a@b.c"}, {"role", "admin"}},
                                      {{"email", "a@b.c"}, {"accessDays", 181}},
                                      {{"email", "a@b.c"}, {"codeHours", 0}},
                                      {{"email", "a@b.c"}, {"codeHours", "72"}}})
    EXPECT_EQ(server().post("/api/invitations", body).status, 400) << body;
  // A librarian may not create invitations.
  EXPECT_EQ(server().post("/api/invitations", {{"email", "a@b.c"}}, kLibrarian).status, 403);
}

TEST_F(CurationApiTest, TheClientSecretIsWriteOnlyAndKeptOutOfTheCatalog) {
  const std::string secret = "GOCSPX-very-private-value-123";
  // The admins list holds a padded address and a blank entry; the reply trims the first and drops
  // the second.
  auto saved = server().post("/api/setup", {{"publicURL", "https://studio.example/"},
                                            {"domain", "studio.example"},
                                            {"admins", {" ada@studio.example ", ""}},
                                            {"clientId", "client-1"},
                                            {"clientSecret", secret},
                                            {"sourceRoots", {"/share/Art"}},
                                            {"studioEnabled", true}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // Neither this reply nor the later GET may echo the secret. The reply only reports through
  // googleSecretConfigured that one is stored.
  EXPECT_EQ(saved.body.find(secret), std::string::npos);
  EXPECT_EQ(saved.data["googleSecretConfigured"], true);
  EXPECT_EQ(saved.data["redirectURI"], "https://studio.example/auth/callback");
  EXPECT_EQ(saved.data["admins"], json({"ada@studio.example"}));

  auto read = server().get("/api/setup");
  EXPECT_EQ(read.body.find(secret), std::string::npos);
  EXPECT_FALSE(read.data.contains("clientSecret"));
  // The secret must not appear in the database or its log. It is kept in its own file, readable
  // and writable by the owner only (mode 0600).
  EXPECT_EQ(catalog_bytes(server().dir()).find(secret), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat((server().dir() / "google-client-secret").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);

  // A blank secret keeps the stored one.
  auto kept = server().post("/api/setup", {{"publicURL", "https://studio.example"},
                                           {"clientId", "client-1"},
                                           {"clientSecret", ""},
                                           {"studioEnabled", true}});
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(kept.data["googleSecretConfigured"], true);
  EXPECT_EQ(file_text(server().dir() / "google-client-secret"), secret);

  auto refused = server().post("/api/setup",
                               {{"publicURL", "http://studio.example"}, {"clientSecret", secret}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body.find(secret), std::string::npos);
  EXPECT_EQ(server().get("/api/setup", kLibrarian).status, 403);
}

TEST_F(CurationApiTest, RoleChangesTakeEffectAndTheLastAdministratorStays) {
  auto members = server().get("/api/members");
  ASSERT_EQ(members.status, 200);
  // The sample library starts with five members.
  EXPECT_EQ(members.data["members"].size(), 5u);
  EXPECT_EQ(server().get("/api/vocabulary/history", kContributor).status, 403);

  // The contributor cookie gains librarian rights at once, with no new sign-in, as the vocabulary
  // history now returns 200 for it.
  auto promoted =
      server().post("/api/members", {{"id", "u-tomasz"}, {"role", "librarian"}, {"active", true}});
  ASSERT_EQ(promoted.status, 200) << promoted.body;
  EXPECT_EQ(server().get("/api/vocabulary/history", kContributor).status, 200);

  // Demoting or deactivating the last administrator is refused with 409.
  auto last =
      server().post("/api/members", {{"id", "u-elena"}, {"role", "librarian"}, {"active", true}});
  EXPECT_EQ(last.status, 409) << last.body;
  auto off =
      server().post("/api/members", {{"id", "u-elena"}, {"role", "admin"}, {"active", false}});
  EXPECT_EQ(off.status, 409) << off.body;

  ASSERT_EQ(server()
                .post("/api/members", {{"id", "u-noor"}, {"role", "viewer"}, {"active", false}})
                .status,
            200);
  // The user list from /api/me leaves out the deactivated member.
  const json users = server().get("/api/me").data["users"];
  for (auto& u : users) EXPECT_NE(u["id"], "u-noor");
  // An unknown role name is refused with 400.
  EXPECT_EQ(
      server().post("/api/members", {{"id", "u-noor"}, {"role", "boss"}, {"active", true}}).status,
      400);
  EXPECT_EQ(server().get("/api/members", kLibrarian).status, 403);
}

TEST_F(CurationApiTest, ContributorsCannotRenameATermOrDropItsAliasesThroughTheTermForm) {
  json alias_term;
  // Keeps the last term that has aliases, so the strip-aliases case removes something real.
  for (auto& t : terms())
    if (!t["aliases"].empty()) alias_term = t;
  ASSERT_TRUE(alias_term.is_object());
  const std::string id = alias_term["id"];
  const json before = term(id);
  // The base edit repeats the term's own field, name and aliases, so only each case's change
  // separates it from an allowed save.
  json edit = {{"id", id},
               {"field", alias_term["field"]},
               {"name", alias_term["name"]},
               {"definition", "A definition a contributor may well improve."},
               {"aliases", alias_term["aliases"]}};

  struct Case {
    const char* what;
    json change;
  };
  const Case refused[] = {
      {"rename", {{"name", "Renamed By Contributor"}}},
      {"strip aliases", {{"aliases", json::array()}}},
  };
  for (auto& c : refused) {
    json body = edit;
    // update() overwrites just the case's key, either the name or the aliases.
    body.update(c.change);
    auto reply = server().post("/api/taxonomy", body, kContributor);
    EXPECT_EQ(reply.status, 403) << c.what << ": " << reply.body;
    // The refused save must leave the definition untouched too, even though the definition alone
    // would have been allowed.
    EXPECT_EQ(term(id), before) << c.what;
  }
  // The definition and new aliases stay the contributor's to change.
  json added = edit;
  // Adding an alias while keeping the existing ones is allowed, and so is the new definition.
  added["aliases"].push_back("Extra Alias For Test");
  auto reply = server().post("/api/taxonomy", added, kContributor);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(term(id)["definition"], edit["definition"]);
  EXPECT_EQ(term(id)["aliases"].size(), before["aliases"].size() + 1);
}

TEST_F(CurationApiTest, AStewardsRenameThroughTheTermFormKeepsTheOldNameAuditsAndSnapshots) {
  auto [species, ids] = used_species_term();
  ASSERT_TRUE(species.is_object());
  const std::string id = species["id"], old_name = species["name"];
  json body = {{"id", id},
               {"field", "species"},
               {"name", "Renamed Species"},
               {"definition", "A definition long enough."},
               {"aliases", species["aliases"]}};
  // Through the term form, a steward's rename has the same effects as the vocabulary change
  // endpoint: an old-name alias, a history entry under the steward, a snapshot, and an audit entry
  // on the records.
  auto reply = server().post("/api/taxonomy", body, kLibrarian);
  ASSERT_EQ(reply.status, 200) << reply.body;
  json now = term(id);
  EXPECT_EQ(now["name"], "Renamed Species");
  EXPECT_NE(std::find(now["aliases"].begin(), now["aliases"].end(), old_name), now["aliases"].end())
      << now.dump();
  auto changes = server().get("/api/vocabulary/history", kLibrarian).data["changes"];
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes[0]["actor"], "Ravi Okafor");
  EXPECT_FALSE(fs::is_empty(server().dir() / "snapshots"));
  auto history = server().get("/api/history/" + ids[0]).data;
  bool audited = false;
  // Any vocabulary entry that mentions the new name counts, since the record may carry other
  // history entries.
  for (auto& h : history)
    audited |= h["kind"] == "vocabulary" && h.dump().find("Renamed Species") != std::string::npos;
  EXPECT_TRUE(audited) << history.dump();
  auto record = asset(ids[0]);
  auto names = record["metadata"]["species"];
  EXPECT_NE(std::find(names.begin(), names.end(), "Renamed Species"), names.end());
}

TEST_F(CurationApiTest, SavingAnExistingNameWithoutItsIdIsRefusedAndLeavesTheTermAsItWas) {
  json existing;
  for (auto& t : terms())
    if (!t["aliases"].empty()) existing = t;
  ASSERT_TRUE(existing.is_object());
  const json before = term(existing["id"]);
  // The exact name and a copy padded with spaces are both tried; the padded one must be trimmed
  // before the duplicate check.
  for (const std::string& typed :
       {existing["name"].get<std::string>(), "  " + existing["name"].get<std::string>() + " "}) {
    auto reply = server().post("/api/taxonomy", {{"field", existing["field"]},
                                                 {"name", typed},
                                                 {"definition", "Replaced definition."},
                                                 {"aliases", json::array()}});
    EXPECT_EQ(reply.status, 409) << reply.body;
    // The error must quote the existing name, so the user can see which term it collides with.
    EXPECT_NE(reply.error().find(existing["name"].get<std::string>()), std::string::npos)
        << reply.body;
    EXPECT_EQ(term(existing["id"]), before);
  }
  // A name no term uses creates a new term with its own id, even when the aliases are left out.
  auto created = server().post("/api/taxonomy", {{"field", existing["field"]},
                                                 {"name", "A Brand New Term"},
                                                 {"definition", "Made on purpose."}});
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_NE(created.data["id"], existing["id"]);
}

TEST_F(CurationApiTest, GuestNamesThatReadLikeAMembersAreRefused) {
  // Each call creates an invitation and returns its code. A refused redeem does not use up the
  // code, so one code serves all the refused names and the first accepted one.
  auto invite = [&] {
    return server()
        .post("/api/invitations", {{"email", "guest@example.org"}, {"role", "contributor"}})
        .data["code"]
        .get<std::string>();
  };
  const std::string code = invite();
  // Each name would read as an existing member's name. They use a no-break space, a zero-width
  // space, an em space, a zero-width joiner, capital letters, a doubled space, a byte order mark,
  // and a fullwidth first letter; each must give 409.
  for (const char* lookalike :
       {"Elena\u00a0Marsh", "Elena Marsh\u200b", "Elena\u2003Marsh", "E\u200dlena Marsh",
        "ELENA MARSH", "Elena  Marsh", "\ufeffElena Marsh", "Ｅlena Marsh"}) {
    auto reply = server().post("/api/invitations/redeem", {{"code", code}, {"name", lookalike}});
    EXPECT_EQ(reply.status, 409) << lookalike << ": " << reply.body;
  }
  // Composed and decomposed accents are one name, kept composed.
  auto reply =
      server().post("/api/invitations/redeem", {{"code", code}, {"name", "Zoe\u0301 Ray"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.data["user"]["name"], "Zo\u00e9 Ray");
  reply =
      server().post("/api/invitations/redeem", {{"code", invite()}, {"name", "Zo\u00e9\u00a0Ray"}});
  EXPECT_EQ(reply.status, 409) << reply.body;
  // A control character makes the name invalid (400), not a collision with another name (409).
  reply = server().post("/api/invitations/redeem", {{"code", invite()}, {"name", "Bad\u0007Bell"}});
  EXPECT_EQ(reply.status, 400) << reply.body;
}

}  // namespace
}  // namespace zavo::vaultsim::test
