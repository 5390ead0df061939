// What identifies a file's content: its SHA-256 (exact copies) and a 64-bit difference hash of
// its picture (near duplicates: similar pictures differ in few bits), written as 16 hex digits
// (zavo/hex.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zavo/result.h"

namespace zavo::vaultsim {

// The SHA-256 of an original (64 lower-case hex digits; files this server made itself are
// hashed with zavo/sha256.h), read through a descriptor opened beneath the library's folders: a
// link that leads out of them is refused, never followed.
Result<std::string> original_sha256(const std::filesystem::path& original);

// dHash of an original picture, read as original_sha256 reads: the picture shrunk to 9×8 grey
// pixels; each bit says whether a pixel is darker than its right-hand neighbour (8 rows × 8
// comparisons).
Result<std::uint64_t> difference_hash(const std::filesystem::path& original);

}  // namespace zavo::vaultsim
