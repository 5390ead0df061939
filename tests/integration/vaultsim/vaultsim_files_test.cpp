// Files the server writes beside originals: created exclusively and renamed into place, so that
// a link planted at any of their names is replaced, never written through.
#include <fstream>
#include <sstream>

#include "files/beneath.h"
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

}  // namespace
}  // namespace zavo::vaultsim::test
