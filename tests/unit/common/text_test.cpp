// Texts from outside: paths shown as UTF-8.
#include <gtest/gtest.h>

#include "zavo/text.h"

namespace {

using zavo::path_to_text;

TEST(path_to_text_test, replaces_invalid_bytes) {
  EXPECT_EQ(path_to_text("/tmp/a\xff/b"), "/tmp/a\xEF\xBF\xBD/b");
  EXPECT_EQ(path_to_text("/tmp/\u00e9t\u00e9"), "/tmp/\u00e9t\u00e9");
}

}  // namespace
