// Contract tests of the folder browser's requests over real folders: roots, listings, previews
// and bringing files into the catalog, and every way a path could reach outside the roots.
#include <fstream>

#include "vaultsim_client.h"
#include "vaultsim_fixture.h"

namespace zavo::vaultsim::test {
namespace {

namespace fs = std::filesystem;

// A 3 × 2 RGB PNG.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12,
    0x16, 0xf1, 0x4d, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x38,
    0x91, 0x62, 0x04, 0x41, 0x0c, 0x70, 0x16, 0x00, 0x55, 0xa0, 0x08, 0x35, 0xae, 0xdb, 0xca,
    0x19, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Creates every missing parent folder first, so a test can write a file deep in a new tree in one
// call. The stream is opened in binary mode so the bytes land unchanged, and it replaces any
// existing file.
void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string png() {
  // The length is passed explicitly because the table contains zero bytes, and a constructor that
  // stopped at the first zero would cut the picture short.
  return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

// A 1 × 1 24-bit BMP, a kind libvips reads only through ImageMagick.
std::string bmp() {
  const unsigned char bytes[] = {
      'B',  'M',  58,   0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                     // file header
      40,   0,    0,    0, 1, 0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0,  // info header
      4,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,  //
      0x20, 0x40, 0xc0, 0};                                                   // one pixel, padded
  // The length comes from sizeof for the same reason as in png(): the headers are full of zero
  // bytes.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Two roots over a tree with a hidden file, a link inside and a link out, a file that is not a
// picture under a picture's name, a sibling whose name extends the root's, and a secret outside.
class FoldersApiTest : public SharedServerTest<FoldersApiTest> {
 public:
  // Runs from SetUpTestSuite before the server is constructed, so the whole tree, links included,
  // already exists when the server takes its roots. tree_ is allocated here and freed in
  // after_server, which the fixture calls only after the server has been deleted.
  static Options server_options() {
    tree_ = new fs::path(temp_dir("zavo-folders-test"));
    const fs::path& t = *tree_;
    write_file(t / "root" / "pics" / "a.png", png());
    write_file(t / "root" / "pics" / "B notes.txt", "notes");
    write_file(t / "root" / "pics" / "broken.jpg", "not a picture");
    write_file(t / "root" / "pics" / ".hidden", "hidden");
    write_file(t / "root" / "Zeta.png", png());
    fs::create_directories(t / "root" / "sub" / "deeper");
    write_file(t / "root" / "sub" / "c.bmp", bmp());
    write_file(t / "outside" / "secret.png", png());
    write_file(t / "rootx" / "sibling.png", png());
    write_file(t / "second" / "c.png", png());
    fs::create_directory_symlink(t / "root" / "pics", t / "root" / "alias");
    fs::create_directory_symlink(t / "outside", t / "root" / "escape");
    fs::create_symlink(t / "outside" / "secret.png", t / "root" / "pics" / "leak.png");
    Options options;
    // The second root is given with a trailing slash, and the roots test expects it back without
    // one, so the server normalizes the configured paths.
    options.browse_roots = {t / "root", t / "second/"};
    return options;
  }
  static void after_server() {
    // Uses the error_code overload so that a failed removal during suite teardown is ignored
    // instead of throwing.
    std::error_code ec;
    fs::remove_all(*tree_, ec);
    delete tree_;
  }

 protected:
  static std::string root() { return (*tree_ / "root").string(); }
  static Reply list(const std::string& path) {
    // query_value escapes the path so that spaces, percent signs and a NUL byte all reach the
    // server inside the single path parameter.
    return server().get("/api/fs/list?path=" + query_value(path));
  }
  static Reply preview(const std::string& path) {
    return server().get("/api/fs/preview?path=" + query_value(path));
  }
  // Every call wraps the paths in a {"paths": ...} body. With no extra headers the tests below
  // expect ingest to be allowed, while a viewer cookie is refused.
  static Reply ingest(const json& paths, const std::map<std::string, std::string>& headers = {}) {
    return server().post("/api/fs/ingest", {{"paths", paths}}, headers);
  }

  // A plain static pointer, not inline, so it needs the out-of-line definition that follows the
  // class.
  static fs::path* tree_;
};
fs::path* FoldersApiTest::tree_ = nullptr;

TEST_F(FoldersApiTest, RootsAreTheConfiguredFoldersByNameAndPath) {
  auto reply = server().get("/api/fs/roots");
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Each root is reported with its last path component as the name and its normalized absolute
  // path, in configured order.
  EXPECT_EQ(reply.data["roots"],
            json({{{"name", "root"}, {"path", root()}},
                  {{"name", "second"}, {"path", (*tree_ / "second").string()}}}));
}

// The top listing has directories first and then files. Inside pics, "a.png" comes before "B
// notes.txt" even though 'B' sorts before 'a' in byte order, so names are compared without regard
// to case.
TEST_F(FoldersApiTest, AListingShowsFoldersFirstThenFilesByNameWithoutHiddenOrEscapingEntries) {
  auto top = list(root());
  ASSERT_EQ(top.status, 200) << top.body;
  EXPECT_EQ(top.data["path"], root());
  std::vector<std::pair<std::string, bool>> names;
  for (auto& e : top.data["entries"]) names.emplace_back(e["name"], e["isDir"]);
  // "escape" leads outside the root and is not listed; "alias" stays inside and is.
  EXPECT_EQ(names, (std::vector<std::pair<std::string, bool>>{
                       {"alias", true}, {"pics", true}, {"sub", true}, {"Zeta.png", false}}));

  // The trailing slash in the request is dropped from the reported path.
  auto pics = list(root() + "/pics/");
  ASSERT_EQ(pics.status, 200) << pics.body;
  EXPECT_EQ(pics.data["path"], root() + "/pics");
  ASSERT_EQ(pics.data["entries"].size(), 3u) << pics.body;  // no .hidden, no leak.png
  const json& a = pics.data["entries"][0];
  EXPECT_EQ(a["name"], "a.png");
  // The size is the file's byte count, which here is the length of the PNG table.
  EXPECT_EQ(a["size"], sizeof kPng);
  EXPECT_FALSE(a["isDir"].get<bool>());
  // Only the length is checked, because the value depends on when the tree was written.
  EXPECT_EQ(a["mtime"].get<std::string>().size(), 20u) << a["mtime"];
  EXPECT_EQ(pics.data["entries"][1]["name"], "B notes.txt");

  // An empty folder gives 200 with an empty entries array, not 404.
  auto empty = list(root() + "/sub/deeper");
  ASSERT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.data["entries"].empty());
}

TEST_F(FoldersApiTest, NoPathOutsideTheRootsIsListedPreviewedOrIngested) {
  const std::string r = root(), t = tree_->string();
  struct Case {
    std::string path;
    int status;
  };
  // Every case goes to all three endpoints. list and preview answer with the status shown, while
  // ingest always answers 200 and reports each path's failure inside its own item.
  const std::vector<Case> cases = {
      {r + "/../outside", 403},  // up and out
      {r + "/pics/../../outside/secret.png", 403},
      {r + "/escape", 403},  // a link to a folder outside
      {r + "/escape/secret.png", 403},
      {r + "/pics/leak.png", 403},       // a link to a file outside
      {r + "x/sibling.png", 403},        // a sibling whose name starts like the root
      {t + "/outside/secret.png", 403},  // named directly
      {"/etc/passwd", 403},
      {"/", 403},
      {r + std::string("/pics/a.png\0/x", 14), 400},  // NUL
      {"pics/a.png", 400},                            // relative
      {"", 400},
      {r + "/missing.png", 404},
  };
  // Containment is decided before existence. The escaping paths get 403 even where the target
  // exists, and only a missing path inside the root gets 404.
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(list(c.path).status, c.status);
    EXPECT_EQ(preview(c.path).status, c.status);
    // Ingest must neither create a record (no assetId) nor stay silent (a non-empty error) for any
    // refused path.
    auto ingested = ingest({c.path});
    ASSERT_EQ(ingested.status, 200) << ingested.body;
    EXPECT_FALSE(ingested.data["assets"][0].contains("assetId"));
    EXPECT_FALSE(ingested.data["assets"][0].value("error", "").empty());
  }
  // Listing a file rather than a folder is 400.
  EXPECT_EQ(list(r + "/../outside").error(), "This path lies outside the browse roots.");
  // A link that stays inside the root is followed.
  EXPECT_EQ(list(r + "/alias").status, 200);
  EXPECT_EQ(list(r + "/pics/a.png").status, 400);
}

TEST_F(FoldersApiTest, PreviewsArePicturesForPreviewableFilesAndFailuresOtherwise) {
  // Both the PNG and the BMP are served as JPEG, which the first two body bytes confirm: FF D8 is
  // the JPEG start-of-image marker. The second request must return identical bytes.
  for (const std::string path : {"/pics/a.png", "/sub/c.bmp"}) {
    SCOPED_TRACE(path);
    auto picture = preview(root() + path);
    ASSERT_EQ(picture.status, 200) << picture.body;
    EXPECT_EQ(picture.headers["content-type"], "image/jpeg");
    ASSERT_GE(picture.body.size(), 2u);
    EXPECT_EQ(picture.body.substr(0, 2), "\xff\xd8");
    EXPECT_EQ(preview(root() + path).body, picture.body) << "served again from the cache";
  }

  // A name that is not a picture type is 415 before any decoding is tried. broken.jpg has a
  // picture's name but cannot be decoded, so it is 422 with a message naming the path, and a
  // folder is 400.
  EXPECT_EQ(preview(root() + "/pics/B notes.txt").status, 415);
  auto broken = preview(root() + "/pics/broken.jpg");
  EXPECT_EQ(broken.status, 422);
  EXPECT_EQ(broken.error(), "No preview could be made of " + root() + "/pics/broken.jpg.");
  EXPECT_EQ(preview(root() + "/pics").status, 400);
}

TEST_F(FoldersApiTest, IngestMakesOneRecordPerFileAndKeepsPerPathErrors) {
  // limit=0 asks only for the total, which is used to count the records that ingest adds.
  const int before = server().get("/api/catalog?limit=0").data["total"];
  // root/second does not exist, yet the first path is reported as root/Zeta.png. ".." is therefore
  // resolved by name, and both of the first two paths reach one file.
  auto reply = ingest({root() + "/second/../Zeta.png", root() + "/Zeta.png", root() + "/nope.png",
                       (*tree_ / "second" / "c.png").string()});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const json& assets = reply.data["assets"];
  ASSERT_EQ(assets.size(), 4u);
  EXPECT_EQ(assets[0]["path"], root() + "/Zeta.png");
  EXPECT_EQ(assets[0]["assetId"], assets[1]["assetId"]) << "one file, one record";
  EXPECT_EQ(assets[2]["error"], "No such file or folder: " + root() + "/nope.png");
  EXPECT_TRUE(assets[3].contains("assetId"));
  // The count rises by 2: one record shared by both Zeta paths, one for the second root's c.png,
  // and none for the missing file.
  EXPECT_EQ(server().get("/api/catalog?limit=0").data["total"], before + 2);

  // Bringing in a file that already has a record returns that record's id and does not make a new
  // one.
  auto again = ingest({root() + "/Zeta.png"});
  EXPECT_EQ(again.data["assets"][0]["assetId"], assets[0]["assetId"]);

  // A new record starts at version 1, with the title taken from the file name without its
  // extension and the default kind and status. Format, dimensions and size are read from the file
  // itself.
  const json record = server().get("/api/assets/" + assets[0]["assetId"].get<std::string>()).data;
  EXPECT_EQ(record["version"], 1);
  EXPECT_EQ(record["metadata"]["title"], "Zeta");
  EXPECT_EQ(record["metadata"]["kind"], "Unclassified");
  EXPECT_EQ(record["metadata"]["status"], "Unreviewed");
  ASSERT_EQ(record["files"].size(), 1u);
  EXPECT_EQ(record["files"][0]["path"], root() + "/Zeta.png");
  EXPECT_EQ(record["files"][0]["format"], "PNG");
  EXPECT_EQ(record["files"][0]["width"], 3);
  EXPECT_EQ(record["files"][0]["height"], 2);
  EXPECT_EQ(record["files"][0]["bytes"], sizeof kPng);
  // Its previews are made from the real file.
  auto thumb = server().get(record["media"]["thumbnail"].get<std::string>());
  EXPECT_EQ(thumb.status, 200) << thumb.body;
  EXPECT_EQ(thumb.headers["content-type"], "image/jpeg");

  // A kind libvips reads only through ImageMagick has its dimensions too.
  auto bitmap = ingest({root() + "/sub/c.bmp"});
  const json file =
      server().get("/api/assets/" + bitmap.data["assets"][0]["assetId"].get<std::string>()).data;
  EXPECT_EQ(file["files"][0]["format"], "BMP");
  EXPECT_EQ(file["files"][0]["width"], 1);
  EXPECT_EQ(file["files"][0]["height"], 1);
}

TEST_F(FoldersApiTest, IngestAsksForPathsAndARoleThatMayEdit) {
  // A body without "paths" and an empty array are both refused outright with 400. A non-text
  // element gets a per-path error inside a 200 reply.
  EXPECT_EQ(server().post("/api/fs/ingest", json::object()).status, 400);
  EXPECT_EQ(ingest(json::array()).status, 400);
  EXPECT_EQ(ingest(json::array({7})).data["assets"][0]["error"], "Paths are texts.");
  // Role checks apply to the whole request, so a viewer gets 403 and no per-path items.
  auto viewer = ingest({root() + "/pics/a.png"}, {{"Cookie", "zavo_local_user=u-noor"}});
  EXPECT_EQ(viewer.status, 403);
  EXPECT_EQ(viewer.error(), "Your role (viewer) cannot bring files into the catalog.");
}

TEST(FoldersDefaultRootTest, WithoutConfiguredRootsTheSampleLibrarysRootIsBrowsed) {
  // A TestServer with default options has no browse roots configured and falls back to the sample
  // library's root. That root is shown as /share/Art but lives under server.dir()/share/Art, as
  // the file written next demonstrates.
  TestServer server;
  auto roots = server.get("/api/fs/roots");
  EXPECT_EQ(roots.data["roots"], json({{{"name", "Art"}, {"path", "/share/Art"}}}));
  write_file(server.dir() / "share" / "Art" / "Drop" / "new.png", png());
  auto listing = server.get("/api/fs/list?path=/share/Art/Drop");
  ASSERT_EQ(listing.status, 200) << listing.body;
  EXPECT_EQ(listing.data["entries"][0]["name"], "new.png");
  // This path resolves to /share, one level above the root, so it is refused even though it passes
  // back through Art.
  EXPECT_EQ(server.get("/api/fs/list?path=/share/Art/../Art/..").status, 403);
}

TEST(FoldersDefaultRootTest, TheRecoveryFolderIsNeitherListedPreviewedNorIngestedForAnyRole) {
  TestServer server;
  const fs::path share = server.dir() / "share" / "Art";
  write_file(share / ".recovery" / "op-000001" / "Drop" / "kept.png", png());
  // A link inside the share that leads into the recovery folder is no way in either.
  fs::create_directories(share / "Drop");
  // The link is placed inside the share, so the recovery folder would be reachable without naming
  // .recovery in the path.
  fs::create_directory_symlink(share / ".recovery", share / "Drop" / "back-door");
  const std::vector<std::string> paths = {
      "/share/Art/.recovery", "/share/Art/.recovery/op-000001/Drop/kept.png",
      "/share/Art/Drop/back-door/op-000001/Drop/kept.png", "/share/Art/Drop/back-door"};
  // Each of four user cookies is tried, so the refusal does not depend on role.
  for (const char* user : {"u-noor", "u-tomasz", "u-ravi", "u-elena"}) {
    const std::map<std::string, std::string> as = {
        {"Cookie", std::string("zavo_local_user=") + user}};
    for (auto& path : paths) {
      SCOPED_TRACE(std::string(user) + " " + path);
      EXPECT_EQ(server.get("/api/fs/list?path=" + query_value(path), as).status, 403);
      EXPECT_EQ(server.get("/api/fs/preview?path=" + query_value(path), as).status, 403);
      auto ingested = server.post("/api/fs/ingest", {{"paths", {path}}}, as);
      // Roles that may not edit get the whole ingest refused, so only a 200 reply is inspected for
      // a record id.
      if (ingested.status == 200) {
        EXPECT_FALSE(ingested.data["assets"][0].contains("assetId")) << ingested.body;
      }
    }
    auto drop = server.get("/api/fs/list?path=/share/Art/Drop", as);
    ASSERT_EQ(drop.status, 200) << drop.body;
    // Drop holds only the link into the recovery folder, and that link is left out of the listing.
    EXPECT_TRUE(drop.data["entries"].empty()) << drop.body;
  }
}

// A small library in `data` that browses `folder`, for servers started and stopped by a test.
Options browsing(const fs::path& folder, const fs::path& data) {
  // Starts from quick's options for the data directory, then replaces the browse roots with just
  // the one folder.
  Options options = quick({}, data, 5);
  options.browse_roots = {folder};
  return options;
}

TEST(FoldersRecordTest, AnIngestedFileIsReadNeverWrittenAndOutlivesARestart) {
  // Both folders are created fresh, so the files and the catalog start empty.
  fs::path folder = temp_dir("zavo-folders-real"), data = temp_dir("zavo-folders-data");
  write_file(folder / "keep.png", png());
  write_file(folder / "gone.png", png());
  const Options options = browsing(folder, data);
  std::string keep, gone;
  {
    auto server = Server::start(options);
    ASSERT_TRUE(server) << server.error();
    auto reply = request(
        (*server)->port(), http::verb::post, "/api/fs/ingest",
        json{{"paths", {(folder / "keep.png").string(), (folder / "gone.png").string()}}}.dump());
    keep = reply.data["assets"][0]["assetId"];
    gone = reply.data["assets"][1]["assetId"];
    (*server)->stop();
  }
  // Deleted between runs, so the second server finds a record whose file is gone.
  fs::remove(folder / "gone.png");
  {
    auto server = Server::start(options);
    ASSERT_TRUE(server) << server.error();
    auto port = (*server)->port();
    auto record = request(port, http::verb::get, "/api/assets/" + keep).data;
    EXPECT_EQ(record["files"][0]["path"], (folder / "keep.png").string());
    // The surviving file's record still points at its path after a restart, and its thumbnail can
    // still be made.
    EXPECT_EQ(request(port, http::verb::get, record["media"]["thumbnail"]).status, 200);
    auto missing = request(port, http::verb::get, "/api/assets/" + gone).data;
    // The missing file's thumbnail fails, and the check after it confirms the server wrote nothing
    // at the file's old path.
    EXPECT_NE(request(port, http::verb::get, missing["media"]["thumbnail"]).status, 200);
    EXPECT_FALSE(fs::exists(folder / "gone.png")) << "no picture is made in a missing file's place";
    (*server)->stop();
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::remove_all(data, ec);
}

// Names on disk that are not UTF-8, and UTF-8 names that read like the API's escapes: each is
// listed under one name, and that name reaches the same file again, before and after a restart.
TEST(FoldersNamesTest, AListedNameIsPreviewedAndIngestedAsTheFileItNames) {
  const fs::path folder = temp_dir("zavo-folders-names"), data = temp_dir("zavo-folders-data");
  // 0xE9 on its own is not valid UTF-8, so this name cannot be shown as it is. The next file's
  // name is exactly the escaped form of this one.
  write_file(folder / "caf\xe9.png", png());
  write_file(folder / "caf%E9.png", "not a picture");
  write_file(folder / "50% off.png", png());
  write_file(folder / "d\xfcr" / "in\xff.png", png());
  const Options options = browsing(folder, data);
  const std::string root = folder.string();
  struct Case {
    std::string listed_in, name;
    std::int64_t bytes;
    int preview;
  };
  // The listing escapes a byte that is not UTF-8 as %XX. A literal % that reads like an escape
  // becomes %25, so "caf%E9.png" on disk is listed as "caf%25E9.png", while the % in "50% off.png"
  // is not followed by hex digits and stays. 13 is the length of "not a picture", which explains
  // why that case's preview is 422.
  const Case cases[] = {
      {root, "caf%E9.png", static_cast<std::int64_t>(sizeof kPng), 200},
      {root, "caf%25E9.png", 13, 422},
      {root, "50% off.png", static_cast<std::int64_t>(sizeof kPng), 200},
      {root + "/d%FCr", "in%FF.png", static_cast<std::int64_t>(sizeof kPng), 200},
  };
  // Filled on the first run and read again after the restart.
  std::map<std::string, std::string> records;  // listed path → record id
  {
    auto server = start_server_under_test(options);
    const auto port = server->port();
    auto top = request(port, http::verb::get, "/api/fs/list?path=" + query_value(root));
    ASSERT_EQ(top.status, 200) << top.body;
    std::vector<std::string> names;
    for (auto& e : top.data["entries"]) names.push_back(e["name"]);
    EXPECT_EQ(names,
              (std::vector<std::string>{"d%FCr", "50% off.png", "caf%25E9.png", "caf%E9.png"}));
    for (auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto listing =
          request(port, http::verb::get, "/api/fs/list?path=" + query_value(c.listed_in));
      ASSERT_EQ(listing.status, 200) << listing.body;
      json entry;
      for (auto& e : listing.data["entries"])
        if (e["name"] == c.name) entry = e;
      ASSERT_TRUE(entry.is_object()) << listing.body;
      EXPECT_EQ(entry["size"], c.bytes);
      // The request path is built from the listed name, so the round trip through the escaped form
      // is what gets checked.
      const std::string path = c.listed_in + "/" + c.name;
      EXPECT_EQ(request(port, http::verb::get, "/api/fs/preview?path=" + query_value(path)).status,
                c.preview);
      auto ingested =
          request(port, http::verb::post, "/api/fs/ingest", json{{"paths", {path}}}.dump());
      ASSERT_EQ(ingested.status, 200) << ingested.body;
      const json& answer = ingested.data["assets"][0];
      ASSERT_TRUE(answer.contains("assetId")) << ingested.body;
      EXPECT_EQ(answer["path"], path);
      records[path] = answer["assetId"];
      auto record = request(port, http::verb::get, "/api/assets/" + records[path]).data;
      EXPECT_EQ(record["files"][0]["path"], path);
      EXPECT_EQ(record["files"][0]["bytes"], c.bytes);
    }
    // Bytes sent as they are, not as a listing shows them, name no file.
    EXPECT_EQ(
        request(port, http::verb::get, "/api/fs/preview?path=" + query_value(root + "/caf\xe9.png"))
            .status,
        404);
    // 404 rather than 403 or 200 shows that the escaped dots are taken as a name and not as ".."
    // steps, which would have climbed out of the root.
    EXPECT_EQ(request(port, http::verb::get,
                      "/api/fs/list?path=" + query_value(root + "/d%FCr/%2E%2E/%2E%2E"))
                  .status,
              404);
    server->stop();
  }
  {
    auto server = start_server_under_test(options);
    const auto port = server->port();
    for (auto& c : cases) {
      // Only files that produced a preview are expected to have a thumbnail after the restart.
      if (c.preview != 200) continue;
      SCOPED_TRACE(c.name);
      auto record =
          request(port, http::verb::get, "/api/assets/" + records[c.listed_in + "/" + c.name]).data;
      EXPECT_EQ(request(port, http::verb::get, record["media"]["thumbnail"]).status, 200);
    }
    server->stop();
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::remove_all(data, ec);
}

}  // namespace
}  // namespace zavo::vaultsim::test
