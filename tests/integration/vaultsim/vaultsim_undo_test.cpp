// Undo of a record's last change reverts a metadata edit only: a reconnection made in duplicate
// review is not a change undo can take back, whoever asks.
#include <chrono>
#include <thread>

#include "vaultsim_client.h"

namespace zavo::vaultsim::test {
namespace {

TEST(UndoTest, AReconnectionIsNotRevertedByUndoAndTheRecordKeepsItsFile) {
  Options options;
  options.test_control = true;
  TestServer server(options);
  json items;
  for (int i = 0; i < 600; ++i) {
    auto scan = server.get("/api/duplicates/exact?minimum=2").data;
    if (!scan.value("scanning", true)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  items = server.get("/api/duplicates").data["items"];
  json copy, missing;
  for (auto& item : items)
    for (auto& c : item["copies"])
      if (c["assetId"].is_string() && c["version"] == 1 && !item["candidates"].empty())
        copy = c, missing = item["candidates"][0];
  ASSERT_TRUE(copy.is_object() && missing.is_object()) << items.dump();
  auto relinked = server.post("/api/relink", {{"from", copy["assetId"]},
                                              {"to", missing["assetId"]},
                                              {"fromVersion", 1},
                                              {"toVersion", missing["version"]}});
  ASSERT_EQ(relinked.status, 200) << relinked.body;
  const std::string id = missing["assetId"];
  const json before = server.get("/api/assets/" + id).data;

  for (auto* who : {"u-tomasz", "u-elena"}) {
    auto reply = server.post("/api/undo", {{"id", id}, {"version", before["version"]}},
                             {{"Cookie", std::string("zavo_local_user=") + who}});
    EXPECT_TRUE(reply.status == 403 || reply.status == 409) << who << ": " << reply.body;
    json now = server.get("/api/assets/" + id).data;
    EXPECT_EQ(now["version"], before["version"]) << who;
    EXPECT_FALSE(now["metadata"].contains("path")) << now["metadata"].dump();
    EXPECT_FALSE(now["metadata"].contains("sourceState")) << now["metadata"].dump();
    EXPECT_EQ(now["files"], before["files"]) << "the record still points at the copy";
  }
}

}  // namespace
}  // namespace zavo::vaultsim::test
