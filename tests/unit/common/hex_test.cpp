// Hex text of bytes and numbers, and hex digits read back.
#include <gtest/gtest.h>

#include "zavo/hex.h"

namespace {

using namespace std::string_view_literals;

// Each byte becomes exactly two digits with any leading zero kept, so bytes 00 01 7f give "00017f"
// (six digits for three bytes), and the empty input gives the empty text.
TEST(hex_test, bytes_are_two_digits_each_in_the_case_asked_for) {
  struct Case {
    std::string_view bytes;
    zavo::HexCase letters;
    std::string_view hex;
  };
  // The same four bytes appear once in each letter case, so those two expected texts differ only
  // in the letters a-f. The second row needs the "sv" literal because a string_view built from a
  // plain char pointer would stop at its leading NUL.
  const Case cases[] = {
      {"", zavo::HexCase::lower, ""},
      {"\x00\x01\x7f"sv, zavo::HexCase::lower, "00017f"},
      {"\xab\xcd\xef\xff", zavo::HexCase::lower, "abcdefff"},
      {"\xab\xcd\xef\xff", zavo::HexCase::upper, "ABCDEFFF"},
      {"Zavo", zavo::HexCase::lower, "5a61766f"},
  };
  for (const auto& c : cases) EXPECT_EQ(zavo::to_hex(c.bytes, c.letters), c.hex) << c.hex;
}

// Values are zero-padded to sixteen digits, so 0x1f gives fourteen zeros and then "1f", and all
// bits set gives sixteen f.
TEST(hex_test, numbers_are_sixteen_digits_most_significant_first) {
  struct Case {
    std::uint64_t value;
    std::string_view hex;
  };
  const Case cases[] = {
      {0, "0000000000000000"},
      {0x1f, "000000000000001f"},
      {0x0123456789abcdefULL, "0123456789abcdef"},
      {~0ULL, "ffffffffffffffff"},
  };
  for (const auto& c : cases) EXPECT_EQ(zavo::to_hex(c.value), c.hex);
}

// '/' and ':' lie just outside '0'..'9', '@' lies just before 'A', and 'g'/'G' lie just past
// 'f'/'F', so each refused row tests one edge of a digit range.
TEST(hex_test, a_digit_reads_in_either_case_and_anything_else_is_none) {
  struct Case {
    char digit;
    int value;
  };
  const Case cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15}, {'g', -1},
                        {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'\0', -1}};
  // The character is streamed as a number so that a failing '\0' row still shows which row it was.
  for (const auto& c : cases) EXPECT_EQ(zavo::hex_value(c.digit), c.value) << int(c.digit);
}

}  // namespace
