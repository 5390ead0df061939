// Duplicate review on real files in a temporary library: the near-pair index against the full
// comparison, and the safety rules of removal, restore, retirement, reconnection and purge.
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "review/near_index.h"
#include "vaultsim_child.h"

namespace zavo::vaultsim::test {
namespace {

namespace fs = std::filesystem;

// --- The near-pair index -----------------------------------------------------------------------

// Random hashes with planted neighbours at every distance up to 14, so that pairs lie on both
// sides of each radius.
std::vector<std::uint64_t> clustered_hashes(std::size_t count, std::uint64_t seed) {
  // Each cluster starts at a random base and adds variants at distance 0 and then 1 to 3 further
  // per step up to 14, so steps of 2, 1 and 3 give variants at 0, 2, 3 and 6; the count cap may
  // cut the last cluster short.
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> hashes;
  while (hashes.size() < count) {
    std::uint64_t base = random();
    hashes.push_back(base);
    for (int d = 0; d <= 14 && hashes.size() < count; d += 1 + static_cast<int>(random() % 3)) {
      std::uint64_t variant = base;
      for (int flipped = 0; flipped < d;) {
        std::uint64_t bit = 1ull << (random() % 64);
        // A bit already flipped is drawn again, so each variant differs from its base in exactly d
        // distinct bits.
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
  // A fixed seed keeps the hash set the same on every run.
  auto hashes = clustered_hashes(6000, 7);
  hashes.push_back(hashes[0]);  // identical hashes are a pair at distance 0
  // Radius 0 sees only identical hashes, and 15 lies above the largest planted distance.
  for (int radius : {0, 1, 3, 7, 10, 11, 15}) {
    auto indexed = near_pairs(hashes, radius);
    auto full = near_pairs_brute_force(hashes, radius);
    // Both lists are sorted, so only which pairs are found is compared, not the order they come
    // in.
    sort_pairs(indexed);
    sort_pairs(full);
    // Each radius must yield pairs, so agreement on an empty result cannot pass.
    EXPECT_FALSE(full.empty()) << "radius " << radius;
    EXPECT_EQ(indexed, full) << "radius " << radius;
  }
}

// --- The library -------------------------------------------------------------------------------

std::string file_bytes(const fs::path& file) {
  // Reads the whole file as binary; a file that cannot be opened reads as an empty string.
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& file, const std::string& bytes) {
  // Truncates, so afterwards the file holds exactly these bytes.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Duplicate review as a client sees it, over any running server.
class Review {
 public:
  // Knows a server only by its port and share folder, so the same helpers drive the fixture's
  // server and the restarted children of the stop test.
  Review(std::uint16_t port, fs::path share) : port_(port), share_(std::move(share)) {}

  Reply get(const std::string& target) const { return request(port_, http::verb::get, target); }
  Reply post(const std::string& target, const json& body) const {
    return request(port_, http::verb::post, target, body.dump());
  }

  fs::path disk(const std::string& share_path) const {
    // Drops the /share/Art/ prefix and joins the rest under the share folder; every path passed in
    // is expected to start with that prefix.
    return share_ / share_path.substr(std::string("/share/Art/").size());
  }

  // Waits for the first full scan, then answers the exact groups.
  json exact(int minimum = 2) const {
    // Asks up to 600 times, 50 ms apart, about 30 s, and returns the first answer whose scanning
    // flag is false.
    for (int i = 0; i < 600; ++i) {
      auto reply = get("/api/duplicates/exact?minimum=" + std::to_string(minimum));
      EXPECT_EQ(reply.status, 200) << reply.body;
      if (!reply.data["scanning"].get<bool>()) return reply.data;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the scan did not finish";
    return {};
  }

  // The group of three copies, once its preview is verified.
  // A group of `copies` copies (of the bytes `hash`, when one is named) once its preview is
  // verified, as removal needs; a preview is prepared in the background after the group changes.
  json verified_group(int copies, const std::string& hash = "") const {
    // Each round re-reads the groups with copies as the minimum and takes the first whose copy
    // count matches exactly, whose hash matches when one is given and whose preview is set; up to
    // 400 rounds 50 ms apart.
    for (int i = 0; i < 400; ++i) {
      const json groups = exact(copies)["groups"];
      for (auto& g : groups)
        if (g["copies"] == copies && (hash.empty() || g["hash"] == hash) && !g["preview"].is_null())
          return g;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no verified group of " << copies << " copies";
    return {};
  }

  json group_of_three() const { return verified_group(3); }

  json wait_for(const std::string& url, const std::function<json(const json&)>& pick) const {
    // Up to 400 polls 25 ms apart, about 10 s; pick chooses the object to watch from each reply,
    // and the wait ends once it is completed or failed.
    for (int i = 0; i < 400; ++i) {
      json found = pick(get(url).data);
      if (found.is_object() && (found["state"] == "completed" || found["state"] == "failed"))
        return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "nothing finished at " << url;
    return {};
  }

  json operation(const std::string& id) const {
    // Until the operation appears in the list, pick yields null and the wait goes on.
    return wait_for("/api/duplicates/operations", [&](const json& list) {
      for (auto& op : list["operations"])
        if (op["id"] == id) return op;
      return json();
    });
  }

  json purge_job(const std::string& id) const {
    // The reply itself is the purge job.
    return wait_for("/api/purge/operation?id=" + id, [](const json& j) { return j; });
  }

  json remove(const json& group, std::vector<std::string> ids, int keep) const {
    // The reply data is returned whatever its status, so callers reading its id depend on the
    // request being accepted.
    return post("/api/duplicates/remove",
                {{"hash", group["hash"]}, {"fileIds", ids}, {"keep", keep}})
        .data;
  }

  // Holds the worker at `step` of the `move`-th move from now.
  void hold(const std::string& step, int move) const {
    // move counts from the next move, so move 2 lets one move finish and stops the second at step.
    ASSERT_EQ(post("/__control/moves", {{"holdAt", step}, {"move", move}}).status, 200);
  }
  // Waits until the worker stands at the step it was told to hold at.
  void wait_held(const std::string& step) const {
    for (int i = 0; i < 1200; ++i) {
      // An empty control request reports the step the worker is held at; up to 1200 polls 25 ms
      // apart, about 30 s.
      if (post("/__control/moves", json::object()).data["held"] == step) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "the worker never reached " << step;
  }
  void release() const { ASSERT_EQ(post("/__control/moves", {{"release", true}}).status, 200); }

  // Ages the recovery copies and previews their purge; answers the draft job.
  json purge_preview(const json& ids) const {
    // Ages the recovery copies by two days so that a one-day retention admits them, then asks for
    // the draft.
    EXPECT_EQ(post("/__control/recovery-age", {{"days", 2}}).status, 200);
    auto preview = post("/api/purge/preview", {{"ids", ids}, {"retentionDays", 1}});
    EXPECT_EQ(preview.status, 200) << preview.body;
    return preview.data;
  }
  Reply purge_apply(const json& job) const {
    // Sends back the confirmation phrase from the draft's details together with the backup tick.
    return post("/api/purge/apply", {{"id", job["id"]},
                                     {"confirmation", job["details"]["confirmation"]},
                                     {"backupReviewed", true}});
  }

 private:
  std::uint16_t port_;
  fs::path share_;
};

class DuplicatesTest : public ::testing::Test {
 protected:
  // Each test builds its own server; server_ is declared before review_, so it is constructed
  // first and review_ can take its port and share folder.
  DuplicatesTest() : server_(options()), review_(server_.port(), server_.dir() / "share" / "Art") {}
  static Options options() {
    Options o;
    o.test_control = true;
    return o;
  }

  fs::path disk(const std::string& share_path) const { return review_.disk(share_path); }
  json exact(int minimum = 2) { return review_.exact(minimum); }
  json group_of_three() { return review_.group_of_three(); }
  json wait_for(const std::string& url, const std::function<json(const json&)>& pick) {
    return review_.wait_for(url, pick);
  }
  json operation(const std::string& id) { return review_.operation(id); }
  json remove(const json& group, std::vector<std::string> ids, int keep) {
    return review_.remove(group, std::move(ids), keep);
  }

  TestServer server_;
  Review review_;
};

TEST_F(DuplicatesTest, ExactGroupsListCopiesWithIdenticalBytes) {
  // The wait for the first scan happens inside exact.
  json answer = exact(2);
  ASSERT_GE(answer["groups"].size(), 2u);
  for (auto& g : answer["groups"]) {
    ASSERT_GE(g["files"].size(), 2u);
    // Every listed path must hold the same bytes as the first one.
    const std::string first = file_bytes(disk(g["files"][0]["path"]));
    for (auto& f : g["files"]) EXPECT_EQ(file_bytes(disk(f["path"])), first) << f["path"];
    EXPECT_EQ(g["copies"], g["files"].size());
  }
  // Sorted by the number of copies; the minimum hides smaller groups.
  EXPECT_GE(answer["groups"][0]["copies"], answer["groups"][1]["copies"]);
  // With a minimum of 3, groups of two are left out.
  const json larger = exact(3)["groups"];
  for (auto& g : larger) EXPECT_GE(g["copies"].get<int>(), 3);
}

TEST_F(DuplicatesTest, AGroupTooLargeToListShowsItsFirstCopiesInNumberOrder) {
  // More copies than a group lists, named as a file manager numbers copies. Cut in text order the
  // list would keep "copy (100)" to "copy (125)" and leave out "copy (2)" to "copy (9)".
  const int copies = 125;
  const fs::path folder = disk("/share/Art/Numbered copies");
  fs::create_directories(folder);
  // 125 files with identical bytes form a single exact group.
  for (int n = 1; n <= copies; ++n)
    write_file(folder / ("copy (" + std::to_string(n) + ").jpg"), "the same bytes in every copy");

  json group;
  // A minimum of 100 keeps the smaller groups out of the answer.
  const json groups = exact(100)["groups"];
  for (auto& g : groups)
    if (g["copies"] == copies) group = g;
  ASSERT_TRUE(group.is_object()) << "no group of " << copies << " copies";
  std::vector<std::string> listed, first;
  for (auto& f : group["files"]) listed.push_back(f["path"]);
  // The group lists fewer paths than it has copies.
  ASSERT_LT(listed.size(), static_cast<std::size_t>(copies));
  // The expected list is copy (1) up to copy (N) for N listed paths, in number order.
  for (std::size_t n = 1; n <= listed.size(); ++n)
    first.push_back("/share/Art/Numbered copies/copy (" + std::to_string(n) + ").jpg");
  EXPECT_EQ(listed, first);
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
  // 101 made-up ids for the oversized choice.
  std::vector<std::string> many(101);
  for (int i = 0; i < 101; ++i) many[i] = "f-" + std::to_string(i);
  // Removing two of three with two to keep, removing all three, 101 ids or none are 400; a hash
  // naming no current group and a file not in the group are 409.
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
  // After all the refusals every copy is still on disk.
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
  // The worker re-reads the chosen file before moving, finds its bytes no longer match and fails.
  json op = operation(remove(g, {g["files"][0]["fileId"]}, 1)["id"]);
  EXPECT_EQ(op["state"], "failed");
  EXPECT_NE(op["error"].get<std::string>().find("nothing was moved"), std::string::npos);
  // Neither the edited file nor the one to keep has moved.
  EXPECT_TRUE(fs::exists(disk(chosen)));
  EXPECT_TRUE(fs::exists(disk(kept)));
}

TEST_F(DuplicatesTest, RemovedCopiesGoToRecoveryAndRestoreNeverOverwrites) {
  json g = group_of_three();
  const std::string a = g["files"][0]["path"], b = g["files"][1]["path"];
  const std::string original = file_bytes(disk(a));
  // Two copies removed, one kept.
  json op = operation(remove(g, {g["files"][0]["fileId"], g["files"][1]["fileId"]}, 1)["id"]);
  ASSERT_EQ(op["state"], "completed") << op.dump();
  auto copies =
      server_.get("/api/duplicates/recovery?id=" + op["id"].get<std::string>()).data["copies"];
  ASSERT_EQ(copies.size(), 2u);
  for (auto& c : copies) {
    EXPECT_EQ(c["state"], "in recovery");
    // Each removed copy is gone from its place, and its recovery copy holds the original bytes.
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
  // The copy whose place is taken is reported not restored, the other restored.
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
  // The copy that could not return stays in recovery.
  for (auto& c : again) EXPECT_EQ(c["state"], c["path"] == a ? "in recovery" : "restored");
}

TEST_F(DuplicatesTest, PurgeNeedsBothConfirmationsAndRefusesAStalePreview) {
  json g = group_of_three();
  // One of three copies removed, with two to keep.
  json op = operation(remove(g, {g["files"][0]["fileId"]}, 2)["id"]);
  ASSERT_EQ(op["state"], "completed") << op.dump();
  const std::string recovery = op["copies"][0]["recoveryPath"];
  json files = server_.get("/api/purge").data["files"];
  ASSERT_EQ(files.size(), 1u);
  const std::string qid = files[0]["id"];
  EXPECT_EQ(server_.post("/api/purge/preview", {{"ids", {qid}}, {"retentionDays", 1}}).status, 409)
      << "a copy removed today is not a day in recovery";
  // Aging by two days puts the copy past the one-day retention.
  ASSERT_EQ(server_.post("/__control/recovery-age", {{"days", 2}}).status, 200);
  auto preview = server_.post("/api/purge/preview", {{"ids", {qid}}, {"retentionDays", 1}});
  ASSERT_EQ(preview.status, 200) << preview.body;
  const json job = preview.data;
  EXPECT_EQ(job["state"], "draft");
  // The draft names the file's hash and the two copies that stay.
  EXPECT_EQ(job["details"]["files"][0]["hash"], g["hash"]);
  EXPECT_EQ(job["details"]["keepers"].size(), 2u);

  struct Case {
    const char* what;
    json body;
  };
  // Apply needs the exact upper-case singular phrase and the backup tick; missing either is 400
  // and the recovery copy stays.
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
  // An apply after the restore is 409 because the draft no longer matches the copy.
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
  // Takes the last id in the purge list.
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
  // The recovery copy is deleted while the remaining copies of the group stay.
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
  // Waits for the first scan before reading near pairs.
  exact();
  json near = server_.get("/api/duplicates/near?offset=0&reviewed=false").data;
  ASSERT_GE(near["pairs"].size(), 2u) << near.dump();
  EXPECT_GT(near["compared"].get<int>(), 10);
  json pair = near["pairs"][0];
  EXPECT_LE(pair["distance"].get<int>(), 10);
  // A decision carries both signatures; a signatureB that does not match the pair's current one
  // makes it stale.
  json decision = {{"a", pair["a"]},
                   {"b", pair["b"]},
                   {"signatureA", pair["signature_a"]},
                   {"signatureB", "0000000000000000"},
                   {"decision", "both"}};
  EXPECT_EQ(server_.post("/api/duplicates/near", decision).status, 409) << "stale signature";
  decision["signatureB"] = pair["signature_b"];
  // Another user's cookie is refused with 403.
  EXPECT_EQ(
      server_.post("/api/duplicates/near", decision, {{"Cookie", "zavo_local_user=u-noor"}}).status,
      403);
  // Once recorded, the pair leaves the unreviewed list and shows its decision in the reviewed one.
  ASSERT_EQ(server_.post("/api/duplicates/near", decision).status, 200);
  const json unreviewed = server_.get("/api/duplicates/near?reviewed=false").data["pairs"];
  for (auto& p : unreviewed) EXPECT_FALSE(p["a"] == pair["a"] && p["b"] == pair["b"]);
  bool shown = false;
  const json all = server_.get("/api/duplicates/near?reviewed=true").data["pairs"];
  for (auto& p : all)
    if (p["a"] == pair["a"] && p["b"] == pair["b"]) shown = p["decision"] == "both";
  EXPECT_TRUE(shown);

  // Retiring the right side selects b and keeps a; the preview returns a plan with its own id.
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
  // Without acknowledgeDistinct the retirement is refused, and a plan applies only once.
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
  // The retirement runs as an operation under the plan's id.
  json op = operation(plan["id"]);
  ASSERT_EQ(op["state"], "completed") << op.dump();
  EXPECT_FALSE(fs::exists(disk(plan["selected"]["path"])));
  EXPECT_TRUE(fs::exists(disk(plan["keeper"]["path"])));
  EXPECT_TRUE(fs::exists(disk(op["copies"][0]["recoveryPath"])));
  // The retired variant is listed for purge as unique with the keeper's path protected, and its
  // record shows as quarantined.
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
  // The last copy found with a record at version 1 whose item has candidates is used, with that
  // item's first candidate as the missing record.
  for (auto& item : items)
    for (auto& c : item["copies"])
      if (c["assetId"].is_string() && c["version"] == 1 && !item["candidates"].empty())
        copy = c, missing = item["candidates"][0];
  ASSERT_TRUE(copy.is_object() && missing.is_object()) << items.dump();
  EXPECT_EQ(missing["state"], "missing");
  // Both versions must match the records' current ones; toVersion 99 is stale.
  json body = {
      {"from", copy["assetId"]}, {"to", missing["assetId"]}, {"fromVersion", 1}, {"toVersion", 99}};
  EXPECT_EQ(server_.post("/api/relink", body).status, 409) << "stale version";
  // Another user is refused with 403.
  EXPECT_EQ(server_.post("/api/relink", body, {{"Cookie", "zavo_local_user=u-ines"}}).status, 403);
  body["toVersion"] = missing["version"];
  auto reply = server_.post("/api/relink", body);
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The kept record's version goes up by one, its source state is cleared and the copy's own
  // record is deleted.
  EXPECT_EQ(reply.data["asset"]["version"], missing["version"].get<int>() + 1);
  EXPECT_TRUE(reply.data["asset"]["sourceState"].is_null());
  EXPECT_EQ(server_.get("/api/assets/" + copy["assetId"].get<std::string>()).status, 404);
  json kept = server_.get("/api/assets/" + missing["assetId"].get<std::string>()).data;
  bool points_at_copy = false;
  for (auto& f : kept["files"]) points_at_copy |= f["path"] == copy["path"];
  EXPECT_TRUE(points_at_copy);
  // Repeating the relink finds no copy record.
  EXPECT_EQ(server_.post("/api/relink", body).status, 404) << "the copy record is gone";
}

TEST_F(DuplicatesTest, PurgeAndRestoreOfTheSameCopiesRunOneAtATime) {
  json g = group_of_three();
  json op = operation(remove(g, {g["files"][0]["fileId"]}, 2)["id"]);
  ASSERT_EQ(op["state"], "completed") << op.dump();
  const std::string recovery = op["copies"][0]["recoveryPath"];
  // A one-element array holding the first purge entry's id.
  const json ids = {server_.get("/api/purge").data["files"][0]["id"]};

  // Two previews of the same copy: the first applied holds it, the second is refused.
  json first = review_.purge_preview(ids), second = review_.purge_preview(ids);
  // The worker stops at the intent step of the next move, so the first apply is accepted and then
  // held with the copy claimed.
  review_.hold("intent", 1);
  ASSERT_EQ(review_.purge_apply(first).status, 200);
  review_.wait_held("intent");
  auto twice = review_.purge_apply(second);
  // While it is held, a second purge and a restore of the same copy both answer 409 naming the
  // purge.
  EXPECT_EQ(twice.status, 409);
  EXPECT_NE(twice.error().find("being purged"), std::string::npos) << twice.body;
  auto restore = server_.post("/api/duplicates/restore", {{"id", op["id"]}});
  EXPECT_EQ(restore.status, 409);
  EXPECT_NE(restore.error().find("being purged"), std::string::npos) << restore.body;
  // Once released, the first purge finishes and the copy shows as purged.
  review_.release();
  json receipt = review_.purge_job(first["id"]);
  EXPECT_EQ(receipt["details"]["files"][0]["result"], "purged");
  EXPECT_EQ(server_.get("/api/duplicates/recovery?id=" + op["id"].get<std::string>())
                .data["copies"][0]["state"],
            "purged");
  EXPECT_FALSE(fs::exists(disk(recovery)));

  // A restore waiting for the worker holds its copies: a purge of them is refused. The group
  // has two copies left.
  g = review_.verified_group(2, g["hash"]);
  ASSERT_EQ(g["copies"], 2);
  op = operation(remove(g, {g["files"][0]["fileId"]}, 1)["id"]);
  std::string qid;
  const json files = server_.get("/api/purge").data["files"];
  // Picks the purge entry that belongs to this removal.
  for (auto& f : files)
    if (f["operation"] == op["id"]) qid = f["id"];
  json job = review_.purge_preview({qid});
  // This time the restore is held, and a purge of its copy is refused as being restored.
  review_.hold("intent", 1);
  restore = server_.post("/api/duplicates/restore", {{"id", op["id"]}});
  ASSERT_EQ(restore.status, 200) << restore.body;
  review_.wait_held("intent");
  auto purge = review_.purge_apply(job);
  EXPECT_EQ(purge.status, 409);
  EXPECT_NE(purge.error().find("being restored"), std::string::npos) << purge.body;
  review_.release();
  // After release the restore completes and the file is back.
  EXPECT_EQ(operation(restore.data["id"])["copies"][0]["state"], "restored");
  EXPECT_TRUE(fs::exists(disk(g["files"][0]["path"])));
  EXPECT_EQ(server_.get("/api/duplicates/recovery?id=" + op["id"].get<std::string>())
                .data["copies"][0]["state"],
            "restored");
}

TEST_F(DuplicatesTest, KeepCountsDistinctFilesNotLinksToOne) {
  json g = group_of_three();
  // The second path becomes a second name of the first file: two paths, one physical file.
  const fs::path first = disk(g["files"][0]["path"]), second = disk(g["files"][1]["path"]);
  fs::remove(second);
  // Two paths now name one physical file.
  fs::create_hard_link(first, second);
  // Removing the third with two to keep is refused, since only one distinct file would stay.
  auto refused =
      server_.post("/api/duplicates/remove",
                   {{"hash", g["hash"]}, {"fileIds", {g["files"][2]["fileId"]}}, {"keep", 2}});
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_TRUE(fs::exists(disk(g["files"][2]["path"])));
  // Removing one of the two names leaves both files in place.
  json op = operation(remove(g, {g["files"][1]["fileId"]}, 2)["id"]);
  EXPECT_EQ(op["state"], "completed") << op.dump();
  // The file behind both names remains.
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(disk(g["files"][2]["path"])));
}

TEST_F(DuplicatesTest, ARecordIsNotRetiredInFavourOfItself) {
  exact();
  // Takes the first reviewed pair and names its a on both sides.
  json pair = server_.get("/api/duplicates/near?offset=0&reviewed=true").data["pairs"][0];
  auto plan =
      server_.post("/api/duplicates/near/retire-preview", {{"a", pair["a"]},
                                                           {"b", pair["a"]},
                                                           {"signatureA", pair["signature_a"]},
                                                           {"signatureB", pair["signature_a"]},
                                                           {"side", "left"}});
  // The same record and signature on both sides must be refused with 400.
  EXPECT_EQ(plan.status, 400) << plan.body;
}

// --- Stops in the middle of moving files -------------------------------------------------------

// The removal `op_id` as the catalog, the recovery list and the disk show it: every copy is in
// place or in recovery (listed, with its bytes, and restorable), never both and never neither.
void expect_agreement(const Review& review, const std::string& op_id, const std::string& bytes,
                      const std::string& when) {
  // Reads this removal's copies and the purge list once, then checks both against the disk.
  json copies = review.get("/api/duplicates/recovery?id=" + op_id).data["copies"];
  json listed = review.get("/api/purge").data["files"];
  // Every listed recovery path must exist.
  for (auto& f : listed)
    EXPECT_TRUE(fs::exists(review.disk(f["recoveryPath"]))) << when << ": listed but not on disk";
  for (auto& c : copies) {
    const std::string state = c["state"];
    const fs::path place = review.disk(c["path"]);
    const bool in_recovery = state == "in recovery";
    bool is_listed = false;
    for (auto& f : listed) is_listed |= f["recoveryPath"] == c["recoveryPath"];
    // A copy is on the purge list exactly when its state is in recovery.
    EXPECT_EQ(is_listed, in_recovery) << when << ": " << c.dump();
    // In recovery: nothing at the original place, and the recovery copy holds the original bytes.
    if (in_recovery) {
      EXPECT_FALSE(fs::exists(place)) << when << ": " << c.dump();
      EXPECT_EQ(file_bytes(review.disk(c["recoveryPath"])), bytes) << when << ": " << c.dump();
    } else if (state == "purged") {
      // Purged: the recovery file is gone.
      EXPECT_FALSE(fs::exists(review.disk(c["recoveryPath"]))) << when << ": " << c.dump();
    } else {
      // Otherwise the copy is not moved or restored, its place holds the bytes and no recovery
      // file remains.
      EXPECT_TRUE(state == "not moved" || state == "restored") << when << ": " << c.dump();
      EXPECT_EQ(file_bytes(place), bytes) << when << ": " << c.dump();
      if (c["recoveryPath"].is_string()) {
        EXPECT_FALSE(fs::exists(review.disk(c["recoveryPath"]))) << when << ": a second link";
      }
      // A copy in place is no second name of its recovery copy, nor of anything else.
      struct stat st {};
      // If the place cannot be read the assertion leaves this helper, not the test.
      ASSERT_EQ(::stat(place.c_str(), &st), 0);
      // A link count of 1 means the place is no hard link to the recovery copy or to any other
      // file.
      EXPECT_EQ(st.st_nlink, 1u) << when << ": " << c.dump();
    }
  }
}

TEST(DuplicatesStopTest, AStopBetweenTwoMovesLeavesEveryOriginalInPlaceOrRestorable) {
  struct Case {
    const char* work;  // "remove", "restore" or "purge"
    const char* step;  // where the server stops, on the second move
  };
  // Removal and restore stop at intent, linked or moved; purge stops at intent or moved; each case
  // runs on its own data folder.
  const Case cases[] = {{"remove", "intent"},  {"remove", "linked"},  {"remove", "moved"},
                        {"restore", "intent"}, {"restore", "linked"}, {"restore", "moved"},
                        {"purge", "intent"},   {"purge", "moved"}};
  for (const Case& c : cases) {
    const std::string when = std::string(c.work) + " stopped at " + c.step;
    const fs::path dir = temp_dir("zavo-vaultsim-stop");
    // Port 0 lets the system choose a port, read back from the child's first output line.
    const std::vector<std::string> args = {"--data-dir",     dir.string(),    "--listen",
                                           "127.0.0.1:0",    "--records",     "40",
                                           "--small-images", "--lazy-images", "--test-control"};
    std::string op_id, bytes;
    std::vector<std::string> paths;
    {
      // The first server lives in this block and has ended before the second starts on the same
      // folder.
      Child server(args);
      Review review(listening_port(server.line()), dir / "share" / "Art");
      json g = review.group_of_three();
      ASSERT_TRUE(g.is_object()) << when;
      bytes = file_bytes(review.disk(g["files"][0]["path"]));
      for (auto& f : g["files"]) paths.push_back(f["path"]);
      // The first two copies are moved; the third is kept and checked at the end.
      const std::vector<std::string> ids = {g["files"][0]["fileId"], g["files"][1]["fileId"]};
      if (std::string(c.work) == "remove") {
        // For a removal the hold is set before the request, so its second move stops at the step.
        review.hold(c.step, 2);
        op_id = review.remove(g, ids, 1)["id"];
      } else {
        // For restore and purge, a removal of the same two copies runs to completion first.
        op_id = review.operation(review.remove(g, ids, 1)["id"])["id"];
        if (std::string(c.work) == "restore") {
          review.hold(c.step, 2);
          ASSERT_EQ(review.post("/api/duplicates/restore", {{"id", op_id}}).status, 200) << when;
        } else {
          // The purge ids are the removal id with ":0" and ":1", one for each moved copy.
          json job = review.purge_preview({op_id + ":0", op_id + ":1"});
          review.hold(c.step, 2);
          ASSERT_EQ(review.purge_apply(job).status, 200) << when;
        }
      }
      review.wait_held(c.step);
      // SIGKILL ends the server at the held step with no chance to finish the move.
      server.signal(SIGKILL);
      server.wait();
    }
    // A second server on the same data folder must show catalog, recovery list and disk in
    // agreement.
    Child server(args);
    Review review(listening_port(server.line()), dir / "share" / "Art");
    expect_agreement(review, op_id, bytes, when);
    // The kept copy is never touched.
    EXPECT_EQ(file_bytes(review.disk(paths[2])), bytes) << when << ": the kept copy";
    // Whatever is in recovery comes back with one restore.
    bool restorable = false;
    const json copies = review.get("/api/duplicates/recovery?id=" + op_id).data["copies"];
    for (auto& copy : copies) restorable |= copy["state"] == "in recovery";
    // Only when something is still in recovery is a restore made; it must end without error and
    // leave the same agreement.
    if (restorable) {
      auto restore = review.post("/api/duplicates/restore", {{"id", op_id}});
      ASSERT_EQ(restore.status, 200) << when << ": " << restore.body;
      json done = review.operation(restore.data["id"]);
      EXPECT_EQ(done["error"], nullptr) << when << ": " << done.dump();
      expect_agreement(review, op_id, bytes, when + ", then restored");
    }
    // SIGTERM must end the server with exit status 0.
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0) << when;
    std::error_code ec;
    // The temporary folder is removed, errors ignored.
    fs::remove_all(dir, ec);
  }
}

}  // namespace
}  // namespace zavo::vaultsim::test
