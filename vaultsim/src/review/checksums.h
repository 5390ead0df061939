// What identifies a file's content: its SHA-256 (exact copies) and a 64-bit difference hash of
// its picture (near duplicates: similar pictures differ in few bits).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zavo/result.h"

namespace zavo::vaultsim {

// The SHA-256 of the file's bytes as 64 lower-case hex digits (shared with deliveries' receipts;
// defined in delivery.cpp). For files this server made; originals are read with original_sha256.
Result<std::string> sha256_file(const std::filesystem::path& file);

// The SHA-256 of an original, read through a descriptor opened beneath the library's folders: a
// link that leads out of them is refused, never followed.
Result<std::string> original_sha256(const std::filesystem::path& original);

// dHash of an original picture, read as original_sha256 reads: the picture shrunk to 9×8 grey
// pixels; each bit says whether a pixel is darker than its right-hand neighbour (8 rows × 8
// comparisons).
Result<std::uint64_t> difference_hash(const std::filesystem::path& original);

std::string hash_hex(std::uint64_t hash);
// Reads 16 hex digits; false when `text` is not one.
bool parse_hash_hex(const std::string& text, std::uint64_t& hash);

}  // namespace zavo::vaultsim
