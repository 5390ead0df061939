// The catalog store on a small sample library, without a server: how a query's filters select
// records, which filters are refused, and whose edit a caller may undo.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "catalog/store.h"
#include "sample/seed.h"

namespace zavo::vaultsim {
namespace {

namespace fs = std::filesystem;

// One store and one seeded library of 60 records serve the whole suite. The members are static and
// heap-allocated so they last across tests, and every test sees the same data.
class VaultsimStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ =
        new fs::path(fs::temp_directory_path() / ("vaultsim-store-" + std::to_string(::getpid())));
    fs::remove_all(*dir_);
    fs::create_directories(*dir_);
    cache_ = new RenditionCache(*dir_ / "cache");
    // The open callback seeds the new database with 60 sample records before the store serves any
    // query.
    auto store = Store::open({*dir_, *dir_ / "catalog.db", *dir_ / "share" / "Art"}, *cache_,
                             [](Database& db) { seed_library(db, 60, true); });
    // If opening fails, the suite setup stops here and store_ stays null.
    ASSERT_TRUE(store) << store.error();
    // release hands the store's ownership to the raw pointer, which TearDownTestSuite deletes.
    store_ = store->release();
  }
  // The store is deleted before the cache it was given, and the directory before the path object
  // that names it.
  static void TearDownTestSuite() {
    delete store_;
    delete cache_;
    fs::remove_all(*dir_);
    delete dir_;
  }

  // This looks up a sample user by display name and reports a failure for a name the library
  // lacks.
  static const User& user(const std::string& name) {
    const User* found = store_->user_by_name(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
  }
  // Every record the query answers, at most 500.
  static json all(Params params) {
    // 500 is the highest limit the store accepts (501 is refused below), well above the 60
    // records, so every match is returned in one page.
    params.emplace_back("limit", "500");
    return store_->catalog(params, store_->default_user());
  }

  static fs::path* dir_;
  static RenditionCache* cache_;
  static Store* store_;
};

fs::path* VaultsimStore::dir_ = nullptr;
RenditionCache* VaultsimStore::cache_ = nullptr;
Store* VaultsimStore::store_ = nullptr;

std::string lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 out of tolower's undefined range. Lowering is
  // per byte.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only string elements are compared, both sides lower-cased. Any other element is skipped.
bool has_value(const json& list, const std::string& value) {
  for (auto& v : list)
    if (v.is_string() && lower(v.get<std::string>()) == lower(value)) return true;
  return false;
}

// Each filter against the same rule applied by hand to every record of the library: the query
// must answer exactly the records the rule keeps.
TEST_F(VaultsimStore, FiltersSelectExactlyTheRecordsTheyDescribe) {
  // The count must equal the seeded 60, or the by-hand counts below would check a different
  // library.
  const json library = all({})["assets"];
  ASSERT_EQ(library.size(), 60u);
  // The first tag found in any record is used, so the tag filter is tested with a value that
  // exists.
  std::string some_tag;
  for (auto& record : library)
    if (some_tag.empty() && !record["metadata"]["tags"].empty())
      some_tag = record["metadata"]["tags"][0].get<std::string>();
  ASSERT_FALSE(some_tag.empty()) << "the sample library has tagged records";
  // The format of the first file of the first record is taken from the library, for the same
  // reason.
  const std::string some_format = library[0]["files"][0]["format"];
  struct Case {
    const char* why;
    Params params;
    std::function<bool(const json& record)> keeps;
  };
  const Case cases[] = {
      {"an enumeration value",
       {{"status", "In review"}},
       [](const json& r) { return r["metadata"]["status"] == "In review"; }},
      {"two enumeration filters combine",
       {{"quality", "Hero"}, {"status", "Approved"}},
       [](const json& r) {
         return r["metadata"]["quality"] == "Hero" && r["metadata"]["status"] == "Approved";
       }},
      {"a lowest completion",
       {{"minCompletion", "50"}},
       [](const json& r) {
         // A record without a numeric completion never passes, whatever the filter's value.
         auto& c = r["metadata"]["completion"];
         return c.is_number() && c.get<int>() >= 50;
       }},
      {"a date range, inclusive",
       {{"from", "2023-01-01"}, {"to", "2023-12-31"}},
       [](const json& r) {
         // ISO dates compare correctly as strings, and both ends of the range are included.
         std::string created = r["metadata"]["created"];
         return created >= "2023-01-01" && created <= "2023-12-31";
       }},
      {"a tag",
       {{"tags", some_tag}},
       [&](const json& r) { return has_value(r["metadata"]["tags"], some_tag); }},
      {"a file format",
       {{"format", some_format}},
       [&](const json& r) {
         // The format matches without regard to case on any one of the record's files.
         for (auto& f : r["files"])
           if (lower(f["format"]) == lower(some_format)) return true;
         return false;
       }},
      {"no layered file",
       {{"layered", "false"}},
       [](const json& r) {
         // layered=false keeps only records none of whose files is layered.
         for (auto& f : r["files"])
           if (f["layered"] == true) return false;
         return true;
       }},
  };
  for (auto& c : cases) {
    std::size_t kept = 0;
    for (auto& record : library) kept += c.keeps(record);
    json answer = all(c.params);
    // The matched count must equal the by-hand count, and each returned record must pass the rule,
    // so the query neither misses nor adds records.
    EXPECT_EQ(answer["matched"], kept) << c.why;
    for (auto& record : answer["assets"])
      EXPECT_TRUE(c.keeps(record)) << c.why << ": " << record["id"];
  }
}

// Titles are compared through text_key, the order the sort uses. Offset 10 with limit 5 must
// return exactly positions 10 to 14 of the full sorted list. hasMore is true because 15 of 60 are
// reached.
TEST_F(VaultsimStore, SortAndPagingOrderTheSameRecords) {
  json by_title = all({{"sort", "title"}})["assets"];
  for (std::size_t i = 1; i < by_title.size(); ++i)
    EXPECT_LE(text_key(by_title[i - 1]["metadata"]["title"]),
              text_key(by_title[i]["metadata"]["title"]));
  json page = store_->catalog({{"sort", "title"}, {"offset", "10"}, {"limit", "5"}},
                              store_->default_user());
  ASSERT_EQ(page["assets"].size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(page["assets"][i]["id"], by_title[10 + i]["id"]);
  EXPECT_EQ(page["hasMore"], true);
  // A limit of 0 returns no records but still reports the full match count.
  json counts_only = store_->catalog({{"limit", "0"}}, store_->default_user());
  EXPECT_TRUE(counts_only["assets"].empty());
  EXPECT_EQ(counts_only["matched"], 60);
}

// Each query must throw a DomainError with Refusal::invalid and exactly this message. Returning
// normally is itself a failure. The search text holds 17 words, one above the limit of 16.
TEST_F(VaultsimStore, FiltersThatMakeNoQueryAreRefused) {
  const std::string seventeen_words = "a b c d e f g h i j k l m n o p q";
  const std::pair<Params, std::string> cases[] = {
      {{{"status", "Bogus"}}, "“Bogus” is not a valid value for “status”."},
      {{{"sort", "random"}}, "“random” is not a valid value for “sort”."},
      {{{"minCompletion", "101"}}, "“minCompletion” must be a whole number from 0 to 100."},
      {{{"limit", "501"}}, "“limit” must be a whole number from 0 to 500."},
      {{{"offset", "-1"}}, "“offset” must be a whole number from 0 to 10000000."},
      {{{"from", "2024-5-31"}}, "“from” must be a date like 2024-05-31."},
      {{{"favoriteList", "curated:Nobody"}}, "There is no favourite list “curated:Nobody”."},
      {{{"q", seventeen_words}}, "The search text has too many words (at most 16)."},
  };
  for (auto& [params, message] : cases) {
    try {
      store_->catalog(params, store_->default_user());
      ADD_FAILURE() << message << " was not refused";
    } catch (const DomainError& e) {
      EXPECT_EQ(e.refusal, Refusal::invalid) << message;
      EXPECT_EQ(e.message, message);
    }
  }
}

// Whose last edit may be undone: the author's own, or anyone's by a steward. The route table
// says who is a steward; the store only hears the answer.
TEST_F(VaultsimStore, UndoIsTheAuthorsOrAStewards) {
  struct Case {
    const char* undoer;
    bool steward;
    bool undone;
  };
  const Case cases[] = {
      {"Tomasz Wren", false, true},   // the author
      {"Ines Calder", false, false},  // someone else
      {"Ravi Okafor", true, true},    // a steward
  };
  // Each case takes a fresh record, so one undoer's edit or undo never affects the next case.
  const json library = all({})["assets"];
  std::size_t next = 0;
  for (auto& c : cases) {
    const json& record = library[next++];
    const std::string id = record["id"];
    const std::int64_t version = record["version"];
    // Tomasz edits the record at the version just read. The undo then names the next version, one
    // above it.
    store_->bulk({{"items", {{{"id", id}, {"version", version}}}},
                  {"patch", {{"title", "Edited by Tomasz"}}}},
                 user("Tomasz Wren"));
    const json undo = {{"id", id}, {"version", version + 1}, {"at", 0}};
    try {
      // The steward answer is passed in as an argument, and the store decides only with it. A
      // successful undo must restore the title the record had before the edit.
      json answer = store_->undo(undo, user(c.undoer), c.steward);
      EXPECT_TRUE(c.undone) << c.undoer << " undid Tomasz's edit";
      EXPECT_EQ(answer["asset"]["metadata"]["title"], record["metadata"]["title"]) << c.undoer;
    } catch (const DomainError& e) {
      EXPECT_FALSE(c.undone) << c.undoer << ": " << e.message;
      // A refusal must be forbidden, with the fixed message naming the author.
      EXPECT_EQ(e.refusal, Refusal::forbidden) << c.undoer;
      EXPECT_EQ(e.message,
                "The last change of this record is Tomasz Wren’s; only they or a library "
                "steward can undo it.");
    }
  }
}

}  // namespace
}  // namespace zavo::vaultsim
