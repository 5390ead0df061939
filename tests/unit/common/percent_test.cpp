// Percent-encoding both ways.
#include <gtest/gtest.h>

#include "zavo/percent.h"

namespace {

using namespace std::string_view_literals;
using zavo::PlusSign;

// Only letters, digits, '-', '.', '_', '~' and '/' pass through. Every other byte, NUL and each
// byte of a multi-byte UTF-8 character included, becomes '%' plus two upper-case digits, so 'æ',
// stored as bytes C3 A6, gives "%C3%A6".
TEST(percent_test, all_but_unreserved_characters_and_slashes_are_encoded_in_upper_case) {
  struct Case {
    std::string_view text;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~/", "AZaz09-._~/"},
      {"a b+c&d=e?f#g%h", "a%20b%2Bc%26d%3De%3Ff%23g%25h"},
      {"'\"\\", "%27%22%5C"},
      {"Kæde/ø.tif", "K%C3%A6de/%C3%B8.tif"},
      {"\x00\x7f\xff"sv, "%00%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(zavo::percent_encode(c.text), c.encoded) << c.text;
}

// Escape digits are read in either case, so "%2f" and "%2F" both give '/'. PlusSign::space turns
// only a bare '+' into a blank, and "%2B" stays '+'. A '%' without two hex digits after it, even
// at the very end, makes the whole result nullopt rather than a partial text.
TEST(percent_test, decoding_reads_either_case_and_refuses_a_broken_escape) {
  struct Case {
    std::string_view text;
    PlusSign plus;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"", PlusSign::kept, ""},
      {"plain/path", PlusSign::kept, "plain/path"},
      {"%41%2f%2F%c3%a6", PlusSign::kept, "A//æ"},
      {"a+b%2B", PlusSign::kept, "a+b+"},
      {"a+b%2B", PlusSign::space, "a b+"},
      {"%00", PlusSign::kept, std::string(1, '\0')},
      {"%", PlusSign::kept, std::nullopt},
      {"ab%4", PlusSign::kept, std::nullopt},
      {"%zz", PlusSign::kept, std::nullopt},
      {"%4g", PlusSign::space, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zavo::percent_decode(c.text, c.plus), c.decoded) << c.text;
}

TEST(percent_test, decoding_undoes_encoding) {
  const std::string_view texts[] = {"", "a b+c", "Kæde/ø 100%.tif", "\x00\x01\xfe\xff"sv};
  // Encoding never leaves a bare '+' or '%' in its output, so the round trip holds whatever
  // plus-sign handling the one-argument decode uses, and "100%" comes back through "%25".
  for (auto text : texts) EXPECT_EQ(zavo::percent_decode(zavo::percent_encode(text)), text);
}

}  // namespace
