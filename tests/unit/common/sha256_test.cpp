// SHA-256 of bytes, of bytes fed in pieces, and of files by path and by descriptor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "zavo/sha256.h"

namespace {

namespace fs = std::filesystem;

// kTwoBlocksText is 56 bytes. With the one padding byte and the eight length bytes that makes 65,
// more than one 64-byte block, so a second block is needed.
constexpr std::string_view kEmpty =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kAbc =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view kTwoBlocks =
    "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
constexpr std::string_view kTwoBlocksText =
    "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

TEST(sha256_test, bytes_fed_whole_or_in_pieces_give_the_standard_sums) {
  struct Case {
    std::string_view bytes;
    std::size_t piece;  // fed this many bytes at a time
    std::string_view sum;
  };
  const Case cases[] = {
      {"", 1, kEmpty},
      {"abc", 3, kAbc},
      {"abc", 1, kAbc},
      {kTwoBlocksText, 7, kTwoBlocks},
  };
  // A piece size of 1 over "" makes no update call at all, so finish alone must give the empty
  // sum. A piece size of 7 over the 56-byte text makes eight calls whose edges fall inside blocks.
  for (const auto& c : cases) {
    zavo::Sha256 sum;
    for (std::size_t at = 0; at < c.bytes.size(); at += c.piece)
      sum.update(c.bytes.data() + at, std::min(c.piece, c.bytes.size() - at));
    EXPECT_EQ(sum.finish(), c.sum) << c.bytes;
    // A second finish with no update in between gives the empty sum, which shows that finish
    // resets the state for reuse.
    EXPECT_EQ(sum.finish(), kEmpty) << "a finished sum starts anew";
    EXPECT_EQ(zavo::sha256_hex(c.bytes), c.sum) << c.bytes;
  }
}

// Each test gets its own directory under the temporary directory, named with a random number, and
// TearDown removes it with everything in it.
class Sha256FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zavo-sha256-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned and hashed.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  fs::path dir_;
};

TEST_F(Sha256FileTest, a_file_is_summed_by_path_and_by_descriptor_from_its_start) {
  const std::string large(3 << 20, 'x');  // more than one read
  struct Case {
    std::string name;
    std::string bytes;
    std::string sum;
  };
  const Case cases[] = {
      {"empty", "", std::string(kEmpty)},
      {"abc", "abc", std::string(kAbc)},
      {"large", large, zavo::sha256_hex(large)},
  };
  for (const auto& c : cases) {
    auto path = write(c.name, c.bytes);
    auto by_path = zavo::sha256_file(path);
    ASSERT_TRUE(by_path) << by_path.error();
    EXPECT_EQ(*by_path, c.sum) << c.name;

    // The descriptor is moved to offset 1 before hashing. The expected sum still covers the whole
    // file, and the offset must still be 1 afterwards, so sha256_fd reads from the start without
    // moving the caller's offset. Seeking past the end of the empty file is allowed.
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::lseek(fd, 1, SEEK_SET);  // where the owner had read to
    auto by_fd = zavo::sha256_file(fd);
    ASSERT_TRUE(by_fd) << by_fd.error();
    EXPECT_EQ(*by_fd, c.sum) << c.name;
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1) << "the descriptor keeps its offset";
    ::close(fd);
  }
}

TEST_F(Sha256FileTest, a_missing_or_unreadable_file_answers_with_the_system_error) {
  auto missing = zavo::sha256_file(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // A directory exists but cannot be summed as a file, so it fails too. Each error gives the
  // system's message followed by its error number.
  auto folder = zavo::sha256_file(dir_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

}  // namespace
