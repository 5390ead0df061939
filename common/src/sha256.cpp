/*
 * Wraps an OpenSSL digest context set to SHA-256; the one-shot and file helpers feed it and turn
 * the raw digest into hex.
 */
#include "zavo/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "zavo/hex.h"

namespace zavo {

void Sha256::Free::operator()(evp_md_ctx_st* context) const {
  EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // The context is set to SHA-256 at once, so update may be called straight after construction.
  EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
  EVP_DigestUpdate(context_.get(), data, size);
}

std::string Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_.get(), digest, &length);
  // Re-initialising right after the final step is what lets the same object begin a new sum.
  EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 sum;
  sum.update(bytes.data(), bytes.size());
  return sum.finish();
}

Result<std::string> sha256_file(int fd) {
  Sha256 sum;
  std::vector<char> buffer(1 << 20);
  // pread with its own offset leaves the descriptor's file position untouched, as the header
  // promises.
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    // An interrupted read is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{os_error_text(errno)};
    // A zero-byte read marks the end; an empty file gives the digest of no bytes.
    if (n == 0) return sum.finish();
    sum.update(buffer.data(), static_cast<std::size_t>(n));
    offset += n;
  }
}

Result<std::string> sha256_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{os_error_text(errno)};
  auto sum = sha256_file(fd);
  ::close(fd);
  return sum;
}

}  // namespace zavo
