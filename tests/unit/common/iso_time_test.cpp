// ISO 8601 UTC times written and read back.
#include <gtest/gtest.h>

#include "zavo/iso_time.h"

namespace {

using std::chrono::system_clock;

// An accepted text must give the expected seconds and also come back unchanged from iso_utc, so
// only the exact form YYYY-MM-DDTHH:MM:SSZ passes. 2024-02-29 is a real leap day. A missing Z, a
// trailing blank, a space in place of T and a one-digit month are all refused.
TEST(iso_time_test, a_moment_reads_back_from_its_text_and_nothing_else_reads) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> seconds;  // since 1970 UTC; none when the text is refused
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-03-14T09:26:53Z", 1773480413},
      {"2024-02-29T23:59:59Z", 1709251199},
      {"2026-02-30T00:00:00Z", std::nullopt},  // no such day
      {"2026-03-14T09:26:53", std::nullopt},
      {"2026-03-14T09:26:53Z ", std::nullopt},
      {"2026-03-14 09:26:53Z", std::nullopt},
      {"2026-3-14T09:26:53Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto at = zavo::parse_iso_utc(c.text);
    // ASSERT ends the test on a mismatch, so the dereferences below run only when both sides hold
    // a value.
    ASSERT_EQ(at.has_value(), c.seconds.has_value()) << c.text;
    if (!at) continue;
    EXPECT_EQ(system_clock::to_time_t(*at), *c.seconds) << c.text;
    EXPECT_EQ(zavo::iso_utc(*at), c.text);
  }
}

TEST(iso_time_test, fractions_of_a_second_are_left_out) {
  // The 999 ms are dropped rather than rounded, so second 53 does not become 54.
  auto at = system_clock::from_time_t(1773480413) + std::chrono::milliseconds(999);
  EXPECT_EQ(zavo::iso_utc(at), "2026-03-14T09:26:53Z");
}

}  // namespace
