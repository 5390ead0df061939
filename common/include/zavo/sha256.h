// SHA-256 as 64 lower-case hex digits: of bytes in memory, of a file, or of bytes fed as they
// pass. Its own library (zavo_common_crypto) so that only the units that hash link OpenSSL.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "zavo/result.h"

struct evp_md_ctx_st;

namespace zavo {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(const void* data, std::size_t size);
  // The sum of everything fed so far; feeding more afterwards starts a new sum.
  std::string finish();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
};

std::string sha256_hex(std::string_view bytes);
Result<std::string> sha256_file(const std::filesystem::path& file);
// The file behind an open descriptor, read from its start; the descriptor stays open and keeps
// its offset.
Result<std::string> sha256_file(int fd);

}  // namespace zavo
