// Deliveries against a real server on a temporary library: export jobs build real ZIPs whose
// files match their receipt, fail whole when a file cannot be added, can be cancelled, removed
// and expire; named selections keep their membership and tell what changed.
#include <zip.h>
#include <qpdf/QPDF.hh>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "vaultsim_client.h"
#include "vaultsim_fixture.h"
#include "zavo/sha256.h"

namespace zavo::vaultsim::test {
namespace {

namespace fs = std::filesystem;

// Every entry of a ZIP held in memory, by name.
std::map<std::string, std::string> unzip(const std::string& bytes) {
  // Reads every entry of the in-memory archive into a name-to-bytes map; if the bytes are not a
  // readable ZIP it records a non-fatal failure and returns an empty map, so later lookups by name
  // miss and their own checks fail.
  std::map<std::string, std::string> entries;
  zip_error_t error;
  zip_error_init(&error);
  // With freep 0 the source does not take ownership of the bytes, so the caller's string must
  // outlive the archive, which is discarded before returning.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // ZIP_CHECKCONS asks libzip to check the archive's consistency on open, so a damaged archive
  // fails here rather than on a later read.
  zip_t* archive =
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  // The error record is only used by the two calls above; whether the archive opened is judged
  // from the pointer alone.
  zip_error_fini(&error);
  if (!archive) {
    // An archive that failed to open has not taken the source, so it is freed here; after a
    // successful open the archive owns it.
    if (source) zip_source_free(source);
    ADD_FAILURE() << "not a readable ZIP";
    return entries;
  }
  // Each entry is read whole into a string sized from its stat, and the read must return exactly
  // that many bytes.
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    std::string content(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    EXPECT_EQ(zip_fread(file, content.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(file);
    // Entries are keyed by name, so if two entries shared a name the later one would replace the
    // earlier.
    entries[st.name] = content;
  }
  // Discarding closes the read-only archive without writing anything back.
  zip_discard(archive);
  return entries;
}

// All helpers are static, so the static hooks and every test reach the same opener log through
// opened_.
class DeliveriesApiTest : public SharedServerTest<DeliveriesApiTest> {
 public:
  // Creates a fresh temporary folder and points opened_ at a log file inside it; the script is
  // written beside it, and after_server deletes that whole folder.
  static Options server_options() {
    opened_ = temp_dir("zavo-opened") / "folders.txt";
    // The folder opener writes what it was asked to open, instead of showing a window.
    auto script = opened_.parent_path() / "opener.sh";
    // Each run of the script appends its first argument as one line of the log, so the log's first
    // word is the first folder the server asked to open.
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << opened_.string() << "'\n";
    // owner_all replaces the file's permissions with read, write and execute for the owner only,
    // enough to run the script.
    fs::permissions(script, fs::perms::owner_all);
    // The last argument 1 overwrites any value already set for this variable.
    setenv("ZAVO_VAULTSIM_OPENER", script.c_str(), 1);
    Options options;
    options.test_control = true;
    return options;
  }
  static void after_server() {
    // Errors from removing the folder land in ec and are ignored, so a folder already gone does
    // not fail the run.
    unsetenv("ZAVO_VAULTSIM_OPENER");
    std::error_code ec;
    fs::remove_all(opened_.parent_path(), ec);
  }

 protected:
  // Before each test the export worker is released and its per-item delay cleared, since the
  // cancellation test sets a 400 ms delay and does not clear it.
  void SetUp() override { control({{"hold", false}, {"itemDelayMs", 0}}); }
  // The assertion sits inside a static void helper, so a refused control request ends only this
  // helper, not the calling test.
  static void control(const json& body) {
    auto reply = server().post("/__control/exports", body);
    ASSERT_EQ(reply.status, 200) << reply.body;
  }

  // The first assets (in catalog order) whose main file has this format and is on the share.
  static std::vector<std::string> assets_of(const std::string& format, std::size_t count) {
    // Reads up to 500 catalog records without visual data and keeps, in catalog order, those whose
    // first file has the format and whose source is not marked missing, stopping at count; with
    // too few matches it records a failure and returns the shorter list.
    std::vector<std::string> ids;
    auto reply = server().get("/api/catalog?limit=500&visual=false");
    EXPECT_EQ(reply.status, 200) << reply.body;
    for (auto& a : reply.data["assets"])
      if (a["files"][0]["format"] == format && ids.size() < count &&
          (a["sourceState"].is_null() || a["sourceState"]["state"] != "missing"))
        ids.push_back(a["id"]);
    EXPECT_EQ(ids.size(), count) << "the sample library has " << count << " " << format;
    return ids;
  }

  // A 200 reply yields the job object; any other status yields the whole reply body, from which
  // the refusal cases read "error".
  static json create(const json& body, int status = 200) {
    auto reply = server().post("/api/exports/create", body);
    EXPECT_EQ(reply.status, status) << reply.body;
    return reply.status == 200 ? reply.data["job"] : reply.data;
  }

  // Looks the id up in the full job list; a removed, expired or unknown job comes back as JSON
  // null.
  static json job(const std::string& id) {
    auto reply = server().get("/api/exports");
    for (auto& j : reply.data["jobs"])
      if (j["id"] == id) return j;
    return nullptr;
  }

  // Waits until the job has left the given states.
  static json settle(const std::string& id,
                     std::set<std::string> passing = {"queued", "building", "cancelling"}) {
    // Polls every 50 ms for at most 60 s and returns as soon as the state is outside passing or
    // the job has disappeared, so settle(id, {"queued"}) returns once a job starts building, while
    // the default waits for an end state such as ready, failed or cancelled.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    json j;
    do {
      j = job(id);
      if (j.is_null() || !passing.count(j["state"])) return j;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    // After the deadline the last job seen is still returned, so the caller's own state check
    // reports it as well.
    ADD_FAILURE() << "the export stayed " << j["state"];
    return j;
  }

  // Static so that the static server_options can set it before any fixture object exists and the
  // tests can read it later.
  static fs::path opened_;
};
fs::path DeliveriesApiTest::opened_;

TEST_F(DeliveriesApiTest, APreviewZipHoldsConvertedPicturesWhoseBytesMatchTheReceipt) {
  // Two JPEGs and then one PDF, in this order; the receipt is expected to list them in the same
  // order, as the loop below checks by index.
  auto ids = assets_of("JPEG", 2);
  auto pdf = assets_of("PDF", 1);
  ids.push_back(pdf[0]);  // converted from its flattened preview
  // A preview delivery as JPEG, with the longest edge at most 1280 and a 2 MB size target, plus a
  // contact sheet in the same archive.
  json created = create({{"ids", ids},
                         {"mode", "preview"},
                         {"options", {{"format", "jpeg"}, {"longestEdge", 1280}, {"targetMb", 2}}},
                         {"contactSheet", true}});
  json done = settle(created["id"]);
  ASSERT_EQ(done["state"], "ready") << done["error"];
  EXPECT_EQ(done["count"], 3);
  // Each of these members must be present on the ready job, whether or not it has a value.
  for (auto member : {"id", "count", "mode", "state", "created", "expires", "zipBytes", "error",
                      "url", "receipt"})
    EXPECT_TRUE(done.contains(member)) << member;

  auto download = server().get(done["url"]);
  ASSERT_EQ(download.status, 200) << download.body;
  EXPECT_EQ(download.headers["content-type"], "application/zip");
  // The download's attachment header must contain the job's name.
  EXPECT_NE(download.headers["content-disposition"].find(done["name"].get<std::string>()),
            std::string::npos);
  // The zipBytes recorded on the job must equal the number of bytes actually downloaded.
  EXPECT_EQ(static_cast<std::int64_t>(download.body.size()), done["zipBytes"].get<std::int64_t>());

  auto entries = unzip(download.body);
  ASSERT_TRUE(entries.count("delivery-receipt.json"));
  ASSERT_TRUE(entries.count("contact-sheet.jpg"));
  json receipt = json::parse(entries["delivery-receipt.json"]);
  // The receipt packed inside the ZIP and the one on the job must list the same files.
  EXPECT_EQ(receipt["files"], done["receipt"]["files"]);
  ASSERT_EQ(receipt["files"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const json& f = receipt["files"][i];
    const std::string name = f["name"];
    ASSERT_TRUE(entries.count(name)) << name;
    EXPECT_EQ(f["assetId"], ids[i]);
    // The hash and the size of each entry are checked against its own receipt line.
    EXPECT_EQ(sha256_hex(entries[name]), f["sha256"]) << name;
    EXPECT_EQ(static_cast<std::int64_t>(entries[name].size()), f["bytes"]) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
    // The leading two bytes must mark a JPEG, for the picture converted from the PDF as well as
    // for the two JPEGs.
    EXPECT_EQ(entries[name].substr(0, 2), "\xFF\xD8") << name << " is a JPEG";
    EXPECT_LE(std::max(f["exportDimensions"]["width"].get<int>(),
                       f["exportDimensions"]["height"].get<int>()),
              1280);
    EXPECT_FALSE(f["sourceFileId"].get<std::string>().empty());
    // metadataVersion is compared with the record's current version, so nothing may edit these
    // assets between the export and this read.
    EXPECT_EQ(f["metadataVersion"], server().get("/api/assets/" + ids[i]).data["version"]);
  }
  EXPECT_EQ(sha256_hex(entries["contact-sheet.jpg"]), receipt["contactSheet"]["sha256"]);
}

TEST_F(DeliveriesApiTest, EachModeDeliversWhatItSays) {
  auto jpegs = assets_of("JPEG", 1);
  auto pdfs = assets_of("PDF", 1);
  // One delivery per case: the request, the extension its single file must end with, and the
  // leading bytes its contents must start with.
  struct Case {
    json body;
    std::string extension, magic;
  };
  const std::vector<Case> cases = {
      {{{"ids", jpegs}, {"mode", "preview"}, {"options", {{"format", "webp"}}}}, ".webp", "RIFF"},
      {{{"ids", jpegs}, {"mode", "preview"}, {"options", {{"format", "png"}}}}, ".png", "\x89PNG"},
      {{{"ids", jpegs}, {"mode", "original"}}, ".jpg", "\xFF\xD8"},
      {{{"ids", pdfs}, {"mode", "pdf"}}, ".pdf", "%PDF"},
  };
  // Each case exports one asset and is checked through its only receipt line.
  for (auto& c : cases) {
    json done = settle(create(c.body)["id"]);
    ASSERT_EQ(done["state"], "ready") << c.body.dump() << ": " << done["error"];
    auto entries = unzip(server().get(done["url"]).body);
    const json& f = done["receipt"]["files"][0];
    const std::string name = f["name"];
    EXPECT_EQ(name.substr(name.size() - c.extension.size()), c.extension) << name;
    // Only the first magic.size() bytes are compared, so a file shorter than the prefix fails the
    // check.
    EXPECT_EQ(entries[name].substr(0, c.magic.size()), c.magic) << name;
    EXPECT_EQ(sha256_hex(entries[name]), f["sha256"]) << name;
    if (c.extension == ".pdf") {
      // In pdf mode the receipt reports the optimisation, and the size delivered must be below the
      // size before it.
      EXPECT_EQ(f["pdfOptimization"]["status"], "optimized");
      EXPECT_LT(f["bytes"].get<std::int64_t>(),
                f["pdfOptimization"]["bytesBefore"].get<std::int64_t>());
      QPDF reader;
      // The file name is only the description qpdf attaches to the in-memory file; bytes that are
      // not a PDF make the call throw, which fails the test.
      reader.processMemoryFile(name.c_str(), entries[name].data(), entries[name].size());
      EXPECT_EQ(reader.getAllPages().size(), 1u) << "the optimised PDF still reads";
    }
  }
}

TEST_F(DeliveriesApiTest, AFileThatCannotBeAddedFailsTheJobNamingItAndLeavesNothingBehind) {
  // An original whose file turned into a folder on the share cannot be read.
  auto ids = assets_of("PNG", 2);
  // The record's path starts with /share/Art/; dropping that prefix and joining the rest under the
  // server's share/Art folder gives the file on disk.
  json broken = server().get("/api/assets/" + ids[1]).data;
  const std::string path = broken["files"][0]["path"];
  fs::path disk = server().dir() / "share" / "Art" / path.substr(std::string("/share/Art/").size());
  std::error_code ec;
  // The error is ignored if there is no file to remove; a folder is created at the same path
  // either way, so the path can no longer be read as a file.
  fs::remove(disk, ec);
  fs::create_directories(disk);
  // The job's error message is expected to name this file.
  const std::string file_name = disk.filename().string();

  auto eps = assets_of("EPS", 1);
  struct Case {
    json body;
    std::string names;
  };
  // Originals and previews of the pair both fail naming the unreadable file; a preview of an EPS
  // fails naming its extension.
  const std::vector<Case> cases = {
      {{{"ids", ids}, {"mode", "original"}}, file_name},
      {{{"ids", ids}, {"mode", "preview"}}, file_name},
      {{{"ids", eps}, {"mode", "preview"}}, ".eps"},
  };
  for (auto& c : cases) {
    json done = settle(create(c.body)["id"]);
    EXPECT_EQ(done["state"], "failed") << c.body.dump();
    EXPECT_NE(done["error"].get<std::string>().find(c.names), std::string::npos) << done["error"];
    EXPECT_EQ(done["url"], "");
    // Staging is kept per job id under the exports folder, and a failed job must leave neither the
    // folder nor a partial ZIP there.
    EXPECT_FALSE(fs::exists(server().dir() / "exports" / done["id"].get<std::string>()))
        << "no staging folder and no partial ZIP remain";
  }
  // Removes the empty folder that stood in for the file.
  fs::remove(disk, ec);
}

TEST_F(DeliveriesApiTest, AnOriginalThatBecameALinkOutOfTheLibraryIsNeverDelivered) {
  auto ids = assets_of("JPEG", 1);
  const std::string path = server().get("/api/assets/" + ids[0]).data["files"][0]["path"];
  const fs::path disk =
      server().dir() / "share" / "Art" / path.substr(std::string("/share/Art/").size());
  const fs::path secret = server().dir() / "client-secret.txt";
  // A file outside the share whose text is looked for in any delivery below.
  std::ofstream(secret) << "the server's own secret";
  // The record's file exists (made on first use), then is replaced by a link to the secret.
  ASSERT_EQ(settle(create({{"ids", ids}, {"mode", "original"}})["id"])["state"], "ready");
  // The original is moved aside and a symbolic link to the secret takes its path, so following the
  // path would reach a file outside the share.
  const fs::path aside = disk.string() + ".aside";
  fs::rename(disk, aside);
  fs::create_symlink(secret, disk);
  // Both modes must fail with an error saying the file lies outside.
  for (const char* mode : {"original", "preview"}) {
    json done = settle(create({{"ids", ids}, {"mode", mode}})["id"]);
    EXPECT_EQ(done["state"], "failed") << mode;
    EXPECT_NE(done["error"].get<std::string>().find("outside"), std::string::npos) << done["error"];
    // Should a failed job still offer a download, no entry in it may contain the secret's text.
    if (done["url"].is_string() && !done["url"].get<std::string>().empty()) {
      for (auto& [name, bytes] : unzip(server().get(done["url"]).body))
        EXPECT_EQ(bytes.find("secret"), std::string::npos) << name;
    }
  }
  // Puts the original back and deletes the secret, leaving the library as it was.
  fs::remove(disk);
  fs::rename(aside, disk);
  fs::remove(secret);
}

TEST_F(DeliveriesApiTest, ALongFileNameIsShortenedWithItsExtensionAndNamedInTheReceipt) {
  // A real picture under a 254-byte name, brought into the catalog from the share.
  auto ids = assets_of("JPEG", 1);
  const std::string path = server().get("/api/assets/" + ids[0]).data["files"][0]["path"];
  const fs::path share = server().dir() / "share" / "Art";
  // One export first, so the original exists on disk before it is copied.
  ASSERT_EQ(settle(create({{"ids", ids}, {"mode", "original"}})["id"])["state"], "ready");
  // 250 letters plus ".jpg" make a 254-byte name.
  const std::string long_name = std::string(250, 'n') + ".jpg";
  fs::create_directories(share / "Long");
  fs::copy_file(share / path.substr(std::string("/share/Art/").size()), share / "Long" / long_name,
                fs::copy_options::overwrite_existing);
  // Brings the copy into the catalog; the new asset id is read from the first entry of the reply.
  auto ingested = server().post("/api/fs/ingest", {{"paths", {"/share/Art/Long/" + long_name}}});
  ASSERT_EQ(ingested.status, 200) << ingested.body;
  const std::string id = ingested.data["assets"][0]["assetId"];
  for (const char* mode : {"preview", "original"}) {
    json done = settle(create({{"ids", {id}}, {"mode", mode}})["id"]);
    ASSERT_EQ(done["state"], "ready") << mode << ": " << done["error"];
    const json& f = done["receipt"]["files"][0];
    const std::string name = f["name"];
    // Stored names are cut to at most 200 bytes but keep the .jpg ending, while the receipt keeps
    // the full name as originalName.
    EXPECT_LE(name.size(), 200u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".jpg") << name;
    EXPECT_EQ(f["originalName"], long_name);
    auto entries = unzip(server().get(done["url"]).body);
    EXPECT_TRUE(entries.count(name)) << name;
  }
}

TEST_F(DeliveriesApiTest, RequestsOutsideTheLimitsAreRefused) {
  auto pdfs = assets_of("PDF", 1);
  json hundred_one = json::array(), eleven = json::array();
  // Builds 101 distinct ids: the first 40 are ast-000001 to ast-000040, after which the same forty
  // numbers come round again with a suffix, so i = 41 gives ast-000001-x41; the first 11 plain ids
  // form the pdf-mode request.
  for (int i = 1; i <= 101; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "ast-%06d", (i - 1) % 40 + 1);
    hundred_one.push_back(std::string(id) + (i > 40 ? "-x" + std::to_string(i) : ""));
    if (i <= 11) eleven.push_back(id);
  }
  struct Case {
    json body;
    int status;
    std::string says;
  };
  // Each case names the expected status and a piece of text the error must contain; the 101-id
  // cases expect the count refusal rather than a 404 for the suffixed ids, and a repeated id, an
  // unknown format, a longest edge below 1280, a target above 10 MB or a zip64 flag are refused as
  // well.
  const std::vector<Case> cases = {
      {{{"ids", hundred_one}, {"mode", "preview"}}, 400, "1 to 100"},
      {{{"ids", hundred_one}, {"mode", "original"}}, 400, "1 to 100"},
      {{{"ids", eleven}, {"mode", "pdf"}}, 400, "1 to 10"},
      {{{"ids", json::array()}, {"mode", "preview"}}, 400, "1 to 100"},
      {{{"ids", pdfs}, {"mode", "zip"}}, 400, "mode"},
      {{{"ids", {"ast-999999"}}, {"mode", "preview"}}, 404, "ast-999999"},
      {{{"ids", {pdfs[0], pdfs[0]}}, {"mode", "preview"}}, 400, "twice"},
      {{{"ids", pdfs}, {"mode", "preview"}, {"options", {{"format", "gif"}}}}, 400, "format"},
      {{{"ids", pdfs}, {"mode", "preview"}, {"options", {{"longestEdge", 1000}}}}, 400, "1280"},
      {{{"ids", pdfs}, {"mode", "preview"}, {"options", {{"targetMb", 12}}}}, 400, "0.1 to 10"},
      {{{"ids", pdfs}, {"mode", "preview"}, {"zip64", true}}, 400, "zip64"},
  };
  for (auto& c : cases) {
    json answer = create(c.body, c.status);
    // A reply without an error member reads as an empty string, which contains no expected text
    // and so fails the check.
    EXPECT_NE(answer.value("error", "").find(c.says), std::string::npos)
        << c.body.dump() << " → " << answer.dump();
  }
}

TEST_F(DeliveriesApiTest, CancellingStopsAQueuedOrRunningJobAndRemovesItsStaging) {
  auto ids = assets_of("JPEG", 3);
  // With the worker held, a new job cannot leave the queue, so the cancel meets it while queued
  // and ends it at once.
  control({{"hold", true}});
  json queued = create({{"ids", ids}, {"mode", "preview"}});
  EXPECT_EQ(job(queued["id"])["state"], "queued");
  auto cancelled = server().post("/api/exports/cancel", {{"id", queued["id"]}});
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  EXPECT_EQ(job(queued["id"])["state"], "cancelled");

  // Three items at 400 ms each give about 1.2 s of building, time enough to cancel while the job
  // runs.
  control({{"hold", false}, {"itemDelayMs", 400}});
  json running = create({{"ids", ids}, {"mode", "preview"}});
  // Waits only until the job has left the queue.
  settle(running["id"], {"queued"});
  // A running job first answers cancelling, and settle then waits for it to end as cancelled with
  // no error.
  EXPECT_EQ(server().post("/api/exports/cancel", {{"id", running["id"]}}).data["job"]["state"],
            "cancelling");
  json done = settle(running["id"]);
  EXPECT_EQ(done["state"], "cancelled");
  EXPECT_EQ(done["error"], "");
  EXPECT_FALSE(fs::exists(server().dir() / "exports" / running["id"].get<std::string>()));
  EXPECT_EQ(server().post("/api/exports/cancel", {{"id", running["id"]}}).status, 409)
      << "an ended export cannot be cancelled";
}

TEST_F(DeliveriesApiTest, StagingIsOpenedRemovedOnRequestAndExpiresAfterADay) {
  auto ids = assets_of("JPEG", 1);
  // Two identical deliveries: the first is opened and then removed, the second is kept for the
  // expiry check.
  json first = settle(create({{"ids", ids}, {"mode", "original"}})["id"]);
  json second = settle(create({{"ids", ids}, {"mode", "original"}})["id"]);
  ASSERT_EQ(first["state"], "ready");
  const fs::path staging = server().dir() / "exports" / first["id"].get<std::string>();
  ASSERT_TRUE(fs::exists(staging / first["name"].get<std::string>()));

  auto opened = server().post("/api/exports/open", {{"id", first["id"]}});
  ASSERT_EQ(opened.status, 200) << opened.body;
  std::string line;
  // The opener runs apart from the request, so the log is polled up to 100 times 20 ms apart,
  // about two seconds, until its first word appears.
  for (int i = 0; i < 100 && line.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream(opened_) >> line;
  }
  EXPECT_EQ(fs::path(line), staging);

  // Another user sees none of it.
  std::map<std::string, std::string> noor = {{"Cookie", "zavo_local_user=u-noor"}};
  // For another user both the remove and the download answer 404, the same as for an unknown job.
  EXPECT_EQ(server().post("/api/exports/remove", {{"id", first["id"]}}, noor).status, 404);
  EXPECT_EQ(server().get(first["url"], noor).status, 404);

  // The owner's remove takes both the job and its staging folder.
  ASSERT_EQ(server().post("/api/exports/remove", {{"id", first["id"]}}).status, 200);
  EXPECT_TRUE(job(first["id"]).is_null());
  EXPECT_FALSE(fs::exists(staging));

  // The two age steps are expected to add up: 23 hours keep the job, one more hour makes it 24 and
  // it expires together with its staging folder.
  control({{"ageHours", 23}});
  EXPECT_FALSE(job(second["id"]).is_null()) << "23 hours old: still there";
  control({{"ageHours", 1}});
  EXPECT_TRUE(job(second["id"]).is_null()) << "24 hours old: expired";
  EXPECT_FALSE(fs::exists(server().dir() / "exports" / second["id"].get<std::string>()));
}

TEST_F(DeliveriesApiTest, TheSelectionCheckReportsWhatNeedsReviewAndTheOriginalPaths) {
  auto ids = assets_of("JPEG", 2);
  ids.push_back("ast-999999");
  // The ids go as one JSON array in the query; the records come back in the same order, with the
  // unknown id last.
  auto reply = server().get("/api/exports/preflight?ids=" + json(ids).dump());
  ASSERT_EQ(reply.status, 200) << reply.body;
  const json& records = reply.data["records"];
  ASSERT_EQ(records.size(), 3u);
  int review = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    json a = server().get("/api/assets/" + ids[i]).data;
    EXPECT_EQ(records[i]["title"], a["metadata"]["title"]);
    EXPECT_EQ(records[i]["paths"], json({a["files"][0]["path"]}));
    // The expected flag: a record needs review when it has no artists or its status is anything
    // but Approved.
    bool needs = a["metadata"]["artists"].empty() || a["metadata"]["status"] != "Approved";
    EXPECT_EQ(records[i]["needsReview"], needs) << ids[i];
    review += needs;
  }
  EXPECT_EQ(records[2]["missing"], true);
  // The total counts the flagged records plus the missing one.
  EXPECT_EQ(reply.data["needsReview"], review + 1);
  // A query value that is not JSON is refused.
  EXPECT_EQ(server().get("/api/exports/preflight?ids=nope").status, 400);
}

TEST_F(DeliveriesApiTest, ANamedSelectionKeepsItsItemsAndTellsWhatChanged) {
  auto ids = assets_of("JPEG", 3);
  // The name is stored without its surrounding spaces, and the items keep their order.
  auto saved = server().post("/api/selections/save", {{"name", "  Moss boards  "}, {"ids", ids}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string id = saved.data["selection"]["id"];
  EXPECT_EQ(saved.data["selection"]["name"], "Moss boards");
  EXPECT_EQ(saved.data["selection"]["items"], json(ids));

  // A bulk edit at the record's current version changes only the second item, so opening the
  // selection reports exactly one changed and none missing.
  json a = server().get("/api/assets/" + ids[1]).data;
  ASSERT_EQ(server()
                .post("/api/bulk", {{"items", {{{"id", ids[1]}, {"version", a["version"]}}}},
                                    {"patch", {{"notes", "Retouched."}}}})
                .status,
            200);
  auto opened = server().get("/api/selections/open?id=" + id);
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(opened.data["changed"], 1);
  EXPECT_EQ(opened.data["missing"], 0);
  EXPECT_EQ(opened.data["items"][1]["changed"], true);
  EXPECT_EQ(opened.data["items"][0]["changed"], false);

  struct Step {
    json body;
    std::string name;
    bool deleted;
  };
  // Renaming keeps the selection live; restore false marks it deleted and restore true brings it
  // back, with the new name kept through both.
  for (auto& step : std::vector<Step>{
           {{{"id", id}, {"name", "Moss boards, final"}}, "Moss boards, final", false},
           {{{"id", id}, {"restore", false}}, "Moss boards, final", true},
           {{{"id", id}, {"restore", true}}, "Moss boards, final", false}}) {
    auto changed = server().post("/api/selections/change", step.body);
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(changed.data["selection"]["name"], step.name);
    EXPECT_EQ(changed.data["selection"]["deleted"], step.deleted);
  }
  // Another user sees no selections and cannot open this one.
  std::map<std::string, std::string> noor = {{"Cookie", "zavo_local_user=u-noor"}};
  EXPECT_TRUE(server().get("/api/selections", noor).data["selections"].empty());
  EXPECT_EQ(server().get("/api/selections/open?id=" + id, noor).status, 404);

  struct Refusal {
    std::string path;
    json body;
    int status;
  };
  // Refused: an empty or 101-character name, no items, an unknown item (404), a change that
  // renames and restores at once, and an unknown selection (404).
  for (auto& r : std::vector<Refusal>{
           {"/api/selections/save", {{"name", ""}, {"ids", ids}}, 400},
           {"/api/selections/save", {{"name", std::string(101, 'x')}, {"ids", ids}}, 400},
           {"/api/selections/save", {{"name", "x"}, {"ids", json::array()}}, 400},
           {"/api/selections/save", {{"name", "x"}, {"ids", {"ast-999999"}}}, 404},
           {"/api/selections/change", {{"id", id}, {"name", "x"}, {"restore", true}}, 400},
           {"/api/selections/change", {{"id", "sel-nope"}, {"restore", true}}, 404}}) {
    EXPECT_EQ(server().post(r.path, r.body).status, r.status) << r.path << " " << r.body.dump();
  }
}

}  // namespace
}  // namespace zavo::vaultsim::test
