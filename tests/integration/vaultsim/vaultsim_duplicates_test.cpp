// Duplicate review on real files in a temporary library: the near-pair index against the full
// comparison, and the safety rules of removal, restore, retirement, reconnection and purge.
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "near_index.h"
#include "vaultsim_client.h"

namespace zavo::vaultsim::test {
namespace {

namespace fs = std::filesystem;

// --- The near-pair index -----------------------------------------------------------------------

// Random hashes with planted neighbours at every distance up to 14, so that pairs lie on both
// sides of each radius.
std::vector<std::uint64_t> clustered_hashes(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> hashes;
  while (hashes.size() < count) {
    std::uint64_t base = random();
    hashes.push_back(base);
    for (int d = 0; d <= 14 && hashes.size() < count; d += 1 + static_cast<int>(random() % 3)) {
      std::uint64_t variant = base;
      for (int flipped = 0; flipped < d;) {
        std::uint64_t bit = 1ull << (random() % 64);
        if ((variant ^ base) & bit) continue;
        variant ^= bit;
        ++flipped;
      }
      hashes.push_back(variant);
    }
  }
  return hashes;
}

TEST(NearIndexTest, FindsExactlyThePairsOfTheFullComparison) {
  auto hashes = clustered_hashes(6000, 7);
  hashes.push_back(hashes[0]);  // identical hashes are a pair at distance 0
  for (int radius : {0, 1, 3, 7, 10, 11, 15}) {
    auto indexed = near_pairs(hashes, radius);
    auto full = near_pairs_brute_force(hashes, radius);
    sort_pairs(indexed);
    sort_pairs(full);
    EXPECT_FALSE(full.empty()) << "radius " << radius;
    EXPECT_EQ(indexed, full) << "radius " << radius;
  }
}

// --- The library -------------------------------------------------------------------------------

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class DuplicatesTest : public ::testing::Test {
 protected:
  DuplicatesTest() : server_(options()) {}
  static Options options() {
    Options o;
    o.test_control = true;
    return o;
  }

  fs::path disk(const std::string& share_path) const {
    return server_.dir() / "share" / "Art" / share_path.substr(std::string("/share/Art/").size());
  }

  // Waits for the first full scan, then answers the exact groups.
  json exact(int minimum = 2) {
    for (int i = 0; i < 600; ++i) {
      auto reply = server_.get("/api/duplicates/exact?minimum=" + std::to_string(minimum));
      EXPECT_EQ(reply.status, 200) << reply.body;
      if (!reply.data["scanning"].get<bool>()) return reply.data;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the scan did not finish";
    return {};
  }

  // The group of three copies, once its preview is verified.
  json group_of_three() {
    for (int i = 0; i < 400; ++i) {
      const json groups = exact(3)["groups"];
      for (auto& g : groups)
        if (g["copies"] == 3 && !g["preview"].is_null()) return g;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no verified group of three copies";
    return {};
  }

  json wait_for(const std::string& url, const std::function<json(const json&)>& pick) {
    for (int i = 0; i < 400; ++i) {
      json found = pick(server_.get(url).data);
      if (found.is_object() && (found["state"] == "completed" || found["state"] == "failed"))
        return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "nothing finished at " << url;
    return {};
  }

  json operation(const std::string& id) {
    return wait_for("/api/duplicates/operations", [&](const json& list) {
      for (auto& op : list["operations"])
        if (op["id"] == id) return op;
      return json();
    });
  }

  json remove(const json& group, std::vector<std::string> ids, int keep) {
    return server_
        .post("/api/duplicates/remove", {{"hash", group["hash"]}, {"fileIds", ids}, {"keep", keep}})
        .data;
  }

  TestServer server_;
};

TEST_F(DuplicatesTest, ExactGroupsListCopiesWithIdenticalBytes) {
  json answer = exact(2);
  ASSERT_GE(answer["groups"].size(), 2u);
  for (auto& g : answer["groups"]) {
    ASSERT_GE(g["files"].size(), 2u);
    const std::string first = file_bytes(disk(g["files"][0]["path"]));
    for (auto& f : g["files"]) EXPECT_EQ(file_bytes(disk(f["path"])), first) << f["path"];
    EXPECT_EQ(g["copies"], g["files"].size());
  }
  // Sorted by the number of copies; the minimum hides smaller groups.
  EXPECT_GE(answer["groups"][0]["copies"], answer["groups"][1]["copies"]);
  const json larger = exact(3)["groups"];
  for (auto& g : larger) EXPECT_GE(g["copies"].get<int>(), 3);
}

TEST_F(DuplicatesTest, RemovalKeepsTheChosenMinimumAndRefusesStaleOrOversizedChoices) {
  json g = group_of_three();
  std::vector<std::string> ids;
  for (auto& f : g["files"]) ids.push_back(f["fileId"]);

  struct Case {
    const char* what;
    json body;
    int status;
  };
  std::vector<std::string> many(101);
  for (int i = 0; i < 101; ++i) many[i] = "f-" + std::to_string(i);
  const Case cases[] = {
      {"two of three with two to keep",
       {{"hash", g["hash"]}, {"fileIds", {ids[0], ids[1]}}, {"keep", 2}},
       400},
      {"all three with one to keep", {{"hash", g["hash"]}, {"fileIds", ids}, {"keep", 1}}, 400},
      {"101 copies", {{"hash", g["hash"]}, {"fileIds", many}, {"keep", 1}}, 400},
      {"no copies", {{"hash", g["hash"]}, {"fileIds", json::array()}, {"keep", 1}}, 400},
      {"a group that is gone",
       {{"hash", std::string(64, '0')}, {"fileIds", {ids[0]}}, {"keep", 1}},
       409},
      {"a file outside the group",
       {{"hash", g["hash"]}, {"fileIds", {"f-nope"}}, {"keep", 1}},
       409},
  };
  for (auto& c : cases)
    EXPECT_EQ(server_.post("/api/duplicates/remove", c.body).status, c.status) << c.what;
  for (auto& f : g["files"]) EXPECT_TRUE(fs::exists(disk(f["path"]))) << f["path"];

  // A viewer cannot remove anything.
  auto viewer = server_.post("/api/duplicates/remove",
                             {{"hash", g["hash"]}, {"fileIds", {ids[0]}}, {"keep", 2}},
                             {{"Cookie", "zavo_local_user=u-noor"}});
  EXPECT_EQ(viewer.status, 403);
}

TEST_F(DuplicatesTest, AChangedFileStopsTheRemovalBeforeAnythingMoves) {
  json g = group_of_three();
  const std::string chosen = g["files"][0]["path"], kept = g["files"][1]["path"];
  // The file changes after the group was listed: the worker re-reads it and refuses.
  write_file(disk(chosen), file_bytes(disk(chosen)) + "edited");
  json op = operation(remove(g, {g["files"][0]["fileId"]}, 1)["id"]);
  EXPECT_EQ(op["state"], "failed");
  EXPECT_NE(op["error"].get<std::string>().find("nothing was moved"), std::string::npos);
  EXPECT_TRUE(fs::exists(disk(chosen)));
  EXPECT_TRUE(fs::exists(disk(kept)));
}

TEST_F(DuplicatesTest, RemovedCopiesGoToRecoveryAndRestoreNeverOverwrites) {
  json g = group_of_three();
  const std::string a = g["files"][0]["path"], b = g["files"][1]["path"];
  const std::string original = file_bytes(disk(a));
  json op = operation(remove(g, {g["files"][0]["fileId"], g["files"][1]["fileId"]}, 1)["id"]);
  ASSERT_EQ(op["state"], "completed") << op.dump();
  auto copies =
      server_.get("/api/duplicates/recovery?id=" + op["id"].get<std::string>()).data["copies"];
  ASSERT_EQ(copies.size(), 2u);
  for (auto& c : copies) {
    EXPECT_EQ(c["state"], "in recovery");
    EXPECT_FALSE(fs::exists(disk(c["path"])));
    EXPECT_EQ(file_bytes(disk(c["recoveryPath"])), original);
  }
  EXPECT_TRUE(fs::exists(disk(g["files"][2]["path"])));

  // Someone puts a new file where one copy was; the restore leaves it alone.
  write_file(disk(a), "a new file at the old place");
  auto restore = server_.post("/api/duplicates/restore", {{"id", op["id"]}});
  ASSERT_EQ(restore.status, 200) << restore.body;
  json done = operation(restore.data["id"]);
  EXPECT_EQ(done["state"], "completed");
  EXPECT_EQ(file_bytes(disk(a)), "a new file at the old place");
  EXPECT_EQ(file_bytes(disk(b)), original);
  for (auto& c : done["copies"])
    EXPECT_EQ(c["state"], c["path"] == a ? "not restored" : "restored");
  // The restored copy is listed in its group at once, not only after the next scan.
  bool listed = false;
  const json groups = server_.get("/api/duplicates/exact?minimum=2").data["groups"];
  for (auto& group : groups)
    if (group["hash"] == g["hash"])
      for (auto& f : group["files"]) listed = listed || f["path"] == b;
  EXPECT_TRUE(listed) << "the restored copy is missing from its group";
  auto again =
      server_.get("/api/duplicates/recovery?id=" + op["id"].get<std::string>()).data["copies"];
  for (auto& c : again) EXPECT_EQ(c["state"], c["path"] == a ? "in recovery" : "restored");
}

TEST_F(DuplicatesTest, PurgeNeedsBothConfirmationsAndRefusesAStalePreview) {
  json g = group_of_three();
  json op = operation(remove(g, {g["files"][0]["fileId"]}, 2)["id"]);
  ASSERT_EQ(op["state"], "completed") << op.dump();
  const std::string recovery = op["copies"][0]["recoveryPath"];
  json files = server_.get("/api/purge").data["files"];
  ASSERT_EQ(files.size(), 1u);
  const std::string qid = files[0]["id"];
  EXPECT_EQ(server_.post("/api/purge/preview", {{"ids", {qid}}, {"retentionDays", 1}}).status, 409)
      << "a copy removed today is not a day in recovery";
  ASSERT_EQ(server_.post("/__control/recovery-age", {{"days", 2}}).status, 200);
  auto preview = server_.post("/api/purge/preview", {{"ids", {qid}}, {"retentionDays", 1}});
  ASSERT_EQ(preview.status, 200) << preview.body;
  const json job = preview.data;
  EXPECT_EQ(job["state"], "draft");
  EXPECT_EQ(job["details"]["files"][0]["hash"], g["hash"]);
  EXPECT_EQ(job["details"]["keepers"].size(), 2u);

  struct Case {
    const char* what;
    json body;
  };
  const Case refused[] = {
      {"no backup tick",
       {{"id", job["id"]}, {"confirmation", "DELETE 1 FILE"}, {"backupReviewed", false}}},
      {"plural phrase for one file",
       {{"id", job["id"]}, {"confirmation", "DELETE 1 FILES"}, {"backupReviewed", true}}},
      {"lower case",
       {{"id", job["id"]}, {"confirmation", "delete 1 file"}, {"backupReviewed", true}}},
      {"no phrase", {{"id", job["id"]}, {"backupReviewed", true}}},
  };
  for (auto& c : refused) EXPECT_EQ(server_.post("/api/purge/apply", c.body).status, 400) << c.what;
  EXPECT_TRUE(fs::exists(disk(recovery)));

  // Restored after the preview: the preview is stale.
  json restored = operation(server_.post("/api/duplicates/restore", {{"id", op["id"]}}).data["id"]);
  ASSERT_EQ(restored["state"], "completed");
  EXPECT_EQ(
      server_
          .post("/api/purge/apply",
                {{"id", job["id"]}, {"confirmation", "DELETE 1 FILE"}, {"backupReviewed", true}})
          .status,
      409);

  // Removed again, previewed again, confirmed: the recovery copy is gone and the receipt says so.
  g = group_of_three();
  op = operation(remove(g, {g["files"][0]["fileId"]}, 2)["id"]);
  ASSERT_EQ(server_.post("/__control/recovery-age", {{"days", 2}}).status, 200);
  std::string fresh;
  const json listed = server_.get("/api/purge").data["files"];
  for (auto& f : listed) fresh = f["id"];
  json second = server_.post("/api/purge/preview", {{"ids", {fresh}}, {"retentionDays", 1}}).data;
  auto applied = server_.post(
      "/api/purge/apply",
      {{"id", second["id"]}, {"confirmation", "DELETE 1 FILE"}, {"backupReviewed", true}});
  ASSERT_EQ(applied.status, 200) << applied.body;
  json receipt = wait_for("/api/purge/operation?id=" + second["id"].get<std::string>(),
                          [](const json& j) { return j; });
  EXPECT_EQ(receipt["state"], "completed");
  EXPECT_EQ(receipt["details"]["deleted"], 1);
  EXPECT_EQ(receipt["details"]["files"][0]["result"], "purged");
  EXPECT_FALSE(fs::exists(disk(op["copies"][0]["recoveryPath"])));
  for (std::size_t i = 1; i < g["files"].size(); ++i)
    EXPECT_TRUE(fs::exists(disk(g["files"][i]["path"])));
  EXPECT_EQ(
      server_
          .post("/api/purge/apply",
                {{"id", second["id"]}, {"confirmation", "DELETE 1 FILE"}, {"backupReviewed", true}})
          .status,
      409)
      << "a purge runs once";
}

TEST_F(DuplicatesTest, NearPairsCarryDecisionsAndRetirementKeepsTheVariantRecoverable) {
  exact();
  json near = server_.get("/api/duplicates/near?offset=0&reviewed=false").data;
  ASSERT_GE(near["pairs"].size(), 2u) << near.dump();
  EXPECT_GT(near["compared"].get<int>(), 10);
  json pair = near["pairs"][0];
  EXPECT_LE(pair["distance"].get<int>(), 10);
  json decision = {{"a", pair["a"]},
                   {"b", pair["b"]},
                   {"signatureA", pair["signature_a"]},
                   {"signatureB", "0000000000000000"},
                   {"decision", "both"}};
  EXPECT_EQ(server_.post("/api/duplicates/near", decision).status, 409) << "stale signature";
  decision["signatureB"] = pair["signature_b"];
  EXPECT_EQ(
      server_.post("/api/duplicates/near", decision, {{"Cookie", "zavo_local_user=u-noor"}}).status,
      403);
  ASSERT_EQ(server_.post("/api/duplicates/near", decision).status, 200);
  const json unreviewed = server_.get("/api/duplicates/near?reviewed=false").data["pairs"];
  for (auto& p : unreviewed) EXPECT_FALSE(p["a"] == pair["a"] && p["b"] == pair["b"]);
  bool shown = false;
  const json all = server_.get("/api/duplicates/near?reviewed=true").data["pairs"];
  for (auto& p : all)
    if (p["a"] == pair["a"] && p["b"] == pair["b"]) shown = p["decision"] == "both";
  EXPECT_TRUE(shown);

  json plan = server_
                  .post("/api/duplicates/near/retire-preview", {{"a", pair["a"]},
                                                                {"b", pair["b"]},
                                                                {"signatureA", pair["signature_a"]},
                                                                {"signatureB", pair["signature_b"]},
                                                                {"side", "right"}})
                  .data;
  ASSERT_TRUE(plan["selected"].is_object()) << plan.dump();
  EXPECT_EQ(plan["selected"]["assetId"], pair["b"]);
  EXPECT_EQ(plan["keeper"]["assetId"], pair["a"]);
  EXPECT_EQ(server_.post("/api/duplicates/near/retire", {{"id", plan["id"]}}).status, 400);
  ASSERT_EQ(
      server_
          .post("/api/duplicates/near/retire", {{"id", plan["id"]}, {"acknowledgeDistinct", true}})
          .status,
      200);
  EXPECT_EQ(
      server_
          .post("/api/duplicates/near/retire", {{"id", plan["id"]}, {"acknowledgeDistinct", true}})
          .status,
      409)
      << "a plan is used once";
  json op = operation(plan["id"]);
  ASSERT_EQ(op["state"], "completed") << op.dump();
  EXPECT_FALSE(fs::exists(disk(plan["selected"]["path"])));
  EXPECT_TRUE(fs::exists(disk(plan["keeper"]["path"])));
  EXPECT_TRUE(fs::exists(disk(op["copies"][0]["recoveryPath"])));
  json files = server_.get("/api/purge").data["files"];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["uniqueVariant"], true);
  EXPECT_EQ(files[0]["protectedPath"], plan["keeper"]["path"]);
  EXPECT_EQ(server_.get("/api/assets/" + pair["b"].get<std::string>()).data["sourceState"]["state"],
            "quarantined");
}

TEST_F(DuplicatesTest, AMissingRecordTakesOverAnUneditedCopyOnlyAtTheNamedVersions) {
  exact();
  json items = server_.get("/api/duplicates").data["items"];
  ASSERT_FALSE(items.empty());
  json copy, missing;
  for (auto& item : items)
    for (auto& c : item["copies"])
      if (c["assetId"].is_string() && c["version"] == 1 && !item["candidates"].empty())
        copy = c, missing = item["candidates"][0];
  ASSERT_TRUE(copy.is_object() && missing.is_object()) << items.dump();
  EXPECT_EQ(missing["state"], "missing");
  json body = {
      {"from", copy["assetId"]}, {"to", missing["assetId"]}, {"fromVersion", 1}, {"toVersion", 99}};
  EXPECT_EQ(server_.post("/api/relink", body).status, 409) << "stale version";
  EXPECT_EQ(server_.post("/api/relink", body, {{"Cookie", "zavo_local_user=u-ines"}}).status, 403);
  body["toVersion"] = missing["version"];
  auto reply = server_.post("/api/relink", body);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.data["asset"]["version"], missing["version"].get<int>() + 1);
  EXPECT_TRUE(reply.data["asset"]["sourceState"].is_null());
  EXPECT_EQ(server_.get("/api/assets/" + copy["assetId"].get<std::string>()).status, 404);
  json kept = server_.get("/api/assets/" + missing["assetId"].get<std::string>()).data;
  bool points_at_copy = false;
  for (auto& f : kept["files"]) points_at_copy |= f["path"] == copy["path"];
  EXPECT_TRUE(points_at_copy);
  EXPECT_EQ(server_.post("/api/relink", body).status, 404) << "the copy record is gone";
}

}  // namespace
}  // namespace zavo::vaultsim::test
