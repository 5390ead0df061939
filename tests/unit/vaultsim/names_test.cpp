// File names between the disk and the API (files/names.h): what a name on disk is shown as, and
// that the shown name always leads back to the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "files/names.h"

namespace zavo::vaultsim::files {
namespace {

struct Case {
  const char* why;
  std::string disk;
  std::string shown;
};

const Case kCases[] = {
    {"plain UTF-8 as it is", "Dragon sketch.psd", "Dragon sketch.psd"},
    {"accents as they are", "caf\xc3\xa9 \xe2\x80\x94 final.png",
     "caf\xc3\xa9 \xe2\x80\x94 final.png"},
    {"a percent sign that starts no escape", "100% done.jpg", "100% done.jpg"},
    {"a cut-off escape is no escape", "odd%2", "odd%2"},
    {"a name that reads like an escape: every percent escaped", "50%41.jpg", "50%2541.jpg"},
    {"a stray Latin-1 byte", "caf\xe9.jpg", "caf%E9.jpg"},
    {"a stray byte beside UTF-8 and a percent", "\xc3\xa9\xff%", "\xc3\xa9%FF%25"},
    {"an overlong encoding is not UTF-8", "a\xc0\xafz", "a%C0%AFz"},
    {"a cut-off sequence at the end", "end\xe2\x80", "end%E2%80"},
};

TEST(VaultsimFileNames, ShownNameOfEachDiskName) {
  for (auto& c : kCases) EXPECT_EQ(api_name(c.disk), c.shown) << c.why;
}

TEST(VaultsimFileNames, ShownNameLeadsBackToTheDisk) {
  for (auto& c : kCases) EXPECT_EQ(disk_name(c.shown), c.disk) << c.why;
}

TEST(VaultsimFileNames, NamesNoListingShowsLeadNowhere) {
  // "café" is shown as itself, never escaped; an escape in lower case or beside a name that reads
  // like an escape is never shown.
  for (const char* name : {"caf%C3%A9", "caf%e9.jpg", "%ZZ%E9"})
    EXPECT_EQ(disk_name(name), std::nullopt) << name;
}

TEST(VaultsimFileNames, PathsComponentByComponent) {
  EXPECT_EQ(api_path("/share/Art/caf\xe9/50%41.jpg"), "/share/Art/caf%E9/50%2541.jpg");
  EXPECT_EQ(disk_path_of("/share/Art/caf%E9/50%2541.jpg"),
            std::filesystem::path("/share/Art/caf\xe9/50%41.jpg"));
  EXPECT_EQ(disk_path_of("/share/Art/caf%C3%A9/x.jpg"), std::nullopt);
}

}  // namespace
}  // namespace zavo::vaultsim::files
