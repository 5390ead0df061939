// How the server touches files. What it writes (beside originals, or privately) is created
// exclusively and renamed into place, so that a link planted at any of its names is replaced,
// never written through; originals are read only beneath their folder; names on disk are shown as
// UTF-8 and read back to the same bytes.
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "files/beneath.h"
#include "files/names.h"
#include "vaultsim_client.h"

namespace zavo::vaultsim::test {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(SidecarFilesTest, APlantedPartialLinkIsReplacedNotWrittenThrough) {
  TestServer server;
  const json assets = server.get("/api/catalog?limit=2&visual=false").data["assets"];
  ASSERT_EQ(assets.size(), 2u);
  auto disk = [&](const json& asset) {
    const std::string path = asset["files"][0]["path"];
    return server.dir() / "share" / "Art" / path.substr(std::string("/share/Art/").size());
  };
  const fs::path planted = disk(assets[0]).string() + ".zavo.json.partial";
  const fs::path victim = disk(assets[1]);
  fs::create_directories(victim.parent_path());
  fs::create_directories(planted.parent_path());
  std::ofstream(victim, std::ios::binary | std::ios::trunc) << "another record's original";
  fs::create_symlink(victim, planted);

  auto reply = server.post("/api/sidecars", json::object(), {{"Cookie", "zavo_local_user=u-ravi"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(read_all(victim), "another record's original");
  EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
  const fs::path sidecar = disk(assets[0]).string() + ".zavo.json";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sidecar)));
  EXPECT_EQ(json::parse(read_all(sidecar))["asset"], assets[0]["id"]);
}

TEST(PrivateFilesTest, TheClientSecretIsWrittenToANewPrivateFileNeverThroughAPlantedLink) {
  TestServer server;
  const fs::path outside = temp_dir("zavo-secret-victim");
  const fs::path victim = outside / "victim";
  std::ofstream(victim, std::ios::binary) << "someone else's file";
  const fs::path planted = server.dir() / "google-client-secret.partial";
  fs::create_symlink(victim, planted);

  auto saved = server.post("/api/setup", {{"clientSecret", "GOCSPX-private"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(read_all(victim), "someone else's file");
  const fs::path secret = server.dir() / "google-client-secret";
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(secret)));
  EXPECT_EQ(read_all(secret), "GOCSPX-private");
  EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
  std::error_code ec;
  fs::remove_all(outside, ec);
}

TEST(FileNamesTest, NamesAreShownAsUtf8AndReadBackToTheSameBytes) {
  struct Case {
    std::string disk, shown;
  };
  const Case cases[] = {
      {"Poster final.png", "Poster final.png"},
      {"Ünïcödé 🎨.tif", "Ünïcödé 🎨.tif"},
      {"50% off.png", "50% off.png"},
      {"100%", "100%"},
      {"caf\xe9.jpg", "caf%E9.jpg"},            // Latin-1
      {"caf%E9.jpg", "caf%25E9.jpg"},           // reads like an escape
      {"caf\xe9 50%.jpg", "caf%E9 50%25.jpg"},  // both
      {"\xc0\xaf.png", "%C0%AF.png"},           // an overlong "/"
      {"\xed\xa0\x80.png", "%ED%A0%80.png"},    // a surrogate
      {"end\xe2\x82", "end%E2%82"},             // cut short
      {"\xff\xfe", "%FF%FE"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(files::api_name(c.disk), c.shown) << c.shown;
    EXPECT_EQ(files::disk_name(c.shown), c.disk) << c.shown;
  }
  // Texts no name on disk is shown as.
  for (const std::string text : {"caf\xe9.jpg", "%2E%2E", "a%2Fb", "%00", "caf%e9.jpg", "%41"})
    EXPECT_EQ(files::disk_name(text), std::nullopt) << text;
  EXPECT_EQ(files::api_path("/srv/d\xfcr/in\xff.png"), "/srv/d%FCr/in%FF.png");
  EXPECT_EQ(files::disk_path_of("d%FCr/in%FF.png"), fs::path("d\xfcr/in\xff.png"));
  EXPECT_EQ(files::disk_path_of("d%FCr/%2E%2E"), std::nullopt);
}

TEST(OpenBeneathTest, LinksAreFollowedOnlyWhileTheyStayBeneathTheRoot) {
  const fs::path t = temp_dir("zavo-beneath");
  fs::create_directories(t / "root" / "pics");
  fs::create_directories(t / "outside");
  std::ofstream(t / "root" / "pics" / "a.png") << "inside";
  std::ofstream(t / "outside" / "secret") << "secret";
  fs::create_symlink("pics/a.png", t / "root" / "alias.png");
  fs::create_symlink(t / "outside" / "secret", t / "root" / "pics" / "leak.png");
  fs::create_directory_symlink(t / "outside", t / "root" / "escape");
  struct Case {
    fs::path path;
    bool opens;
  };
  const Case cases[] = {
      {t / "root" / "pics" / "a.png", true},
      {t / "root" / "alias.png", true},
      {t / "root" / "pics" / "leak.png", false},
      {t / "root" / "escape" / "secret", false},
      {t / "root" / ".." / "outside" / "secret", false},
      {t / "outside" / "secret", false},
  };
  for (auto& c : cases)
    EXPECT_EQ(static_cast<bool>(files::open_beneath(t / "root", c.path)), c.opens) << c.path;
  std::error_code ec;
  fs::remove_all(t, ec);
}

// The duplicate review's exact groups once no scan is running.
json exact_groups(std::uint16_t port) {
  for (int i = 0; i < 1200; ++i) {
    auto reply = request(port, http::verb::get, "/api/duplicates/exact?minimum=2");
    EXPECT_EQ(reply.status, 200) << reply.body;
    if (reply.status != 200 || !reply.data["scanning"].get<bool>()) return reply.data["groups"];
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the scan did not finish";
  return json::array();
}

// Every reader of originals opens them beneath the share: a catalogued file replaced by a link
// to a file outside gives none of that file's bytes to previews, to the share's checksums or to
// the check a reconnection makes.
TEST(OriginalReadersTest, AnOriginalReplacedByALinkOutOfTheShareIsNotRead) {
  const fs::path data = temp_dir("zavo-readers"), outside = temp_dir("zavo-readers-outside");
  const fs::path share = data / "share" / "Art";
  const Options options = quick({}, data, 40);
  auto disk = [&](const std::string& share_path) {
    return share / share_path.substr(std::string("/share/Art/").size());
  };
  std::string picture_path;
  json picture_media, relink;
  {
    auto server = Server::start(options);
    ASSERT_TRUE(server) << server.error();
    const auto port = (*server)->port();
    std::set<std::string> grouped;
    for (auto& g : exact_groups(port))
      for (auto& f : g["files"]) grouped.insert(f["path"]);
    // A missing record and the unedited copy that may take its place.
    json copy, missing;
    const json items = request(port, http::verb::get, "/api/duplicates").data["items"];
    for (auto& item : items)
      for (auto& c : item["copies"])
        if (c["assetId"].is_string() && c["version"] == 1 && !item["candidates"].empty())
          copy = c, missing = item["candidates"][0];
    ASSERT_TRUE(copy.is_object()) << "no copy of a missing record in the sample";
    relink = {{"from", copy["assetId"]},
              {"to", missing["assetId"]},
              {"fromVersion", 1},
              {"toVersion", missing["version"]}};
    // A picture of its own, not previewed yet.
    auto catalog = request(port, http::verb::get, "/api/catalog?limit=40&visual=false").data;
    for (auto& a : catalog["assets"]) {
      const json& f = a["files"][0];
      if (a["id"] == copy["assetId"] || grouped.count(f["path"]) || f["format"] != "PNG" ||
          !fs::is_regular_file(disk(f["path"])))
        continue;
      picture_path = f["path"], picture_media = a["media"];
    }
    ASSERT_FALSE(picture_path.empty()) << catalog.dump();
    (*server)->stop();

    // Both originals move out of the share and leave links behind; a plain copy of the picture
    // stays inside, so a checksum read through its link would pair the two.
    for (const std::string& path : {picture_path, copy["path"].get<std::string>()}) {
      const fs::path moved = outside / fs::path(path).filename();
      fs::rename(disk(path), moved);
      fs::create_symlink(moved, disk(path));
    }
    fs::create_directories(share / "Drop");
    fs::copy_file(outside / fs::path(picture_path).filename(), share / "Drop" / "kept.png");
  }

  auto server = Server::start(options);
  ASSERT_TRUE(server) << server.error();
  const auto port = (*server)->port();
  struct Reader {
    std::string name;
    std::function<bool()> read_outside;
  };
  const std::vector<Reader> readers = {
      {"thumbnail",
       [&] { return request(port, http::verb::get, picture_media["thumbnail"]).status == 200; }},
      {"preview",
       [&] { return request(port, http::verb::get, picture_media["preview"]).status == 200; }},
      {"share checksums",
       [&] {
         for (auto& g : exact_groups(port))
           for (auto& f : g["files"])
             if (f["path"] == picture_path) return true;
         return false;
       }},
      {"reconnection",
       [&] {
         exact_groups(port);
         return request(port, http::verb::post, "/api/relink", relink.dump()).status == 200;
       }},
  };
  for (auto& reader : readers) EXPECT_FALSE(reader.read_outside()) << reader.name;
  (*server)->stop();
  std::error_code ec;
  fs::remove_all(data, ec);
  fs::remove_all(outside, ec);
}

// A removal keeps copies only where they really are: a kept copy that became a link to a file
// outside the share holds none of the group's bytes, so the chosen copy stays in place.
TEST(OriginalReadersTest, ARemovalCountsNoKeptCopyThatLeadsOutOfTheShare) {
  TestServer server;
  const fs::path share = server.dir() / "share" / "Art";
  const fs::path outside = temp_dir("zavo-readers-outside");
  auto disk = [&](const json& file) {
    return share / file["path"].get<std::string>().substr(std::string("/share/Art/").size());
  };
  json group;
  for (int i = 0; i < 1200 && !group.is_object(); ++i) {
    for (auto& g : exact_groups(server.port()))
      if (g["copies"] == 3 && !g["preview"].is_null()) group = g;
    if (!group.is_object()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(group.is_object()) << "no verified group of three copies";
  for (int k : {1, 2}) {
    const fs::path moved = outside / std::to_string(k);
    fs::rename(disk(group["files"][k]), moved);
    fs::create_symlink(moved, disk(group["files"][k]));
  }
  auto removal = server.post(
      "/api/duplicates/remove",
      {{"hash", group["hash"]}, {"fileIds", {group["files"][0]["fileId"]}}, {"keep", 1}});
  if (removal.status == 200) {
    json op;
    for (int i = 0; i < 1200; ++i) {
      const json operations = server.get("/api/duplicates/operations").data["operations"];
      for (auto& o : operations)
        if (o["id"] == removal.data["id"]) op = o;
      if (op.is_object() && (op["state"] == "completed" || op["state"] == "failed")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(op["state"], "failed") << op.dump();
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(disk(group["files"][0]))));
  std::error_code ec;
  fs::remove_all(outside, ec);
}

}  // namespace
}  // namespace zavo::vaultsim::test
