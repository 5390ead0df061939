// Near-duplicate search over 64-bit perceptual hashes: every pair within a Hamming distance,
// found through a multi-index (four 16-bit chunks) instead of comparing every pair.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace zavo::vaultsim {

struct NearPair {
  std::uint32_t a, b;  // indices into the hashes, a < b
  int distance;
  bool operator==(const NearPair&) const = default;
};

inline int hamming(std::uint64_t x, std::uint64_t y) {
  return std::popcount(x ^ y);
}

// Pairs in the order the index produces them; sort before comparing two lists.
inline void sort_pairs(std::vector<NearPair>& pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const NearPair& x, const NearPair& y) {
    return std::pair(x.a, x.b) < std::pair(y.a, y.b);
  });
}

// The baseline: every pair compared.
inline std::vector<NearPair> near_pairs_brute_force(const std::vector<std::uint64_t>& hashes,
                                                    int max_distance) {
  std::vector<NearPair> pairs;
  const auto n = static_cast<std::uint32_t>(hashes.size());
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = i + 1; j < n; ++j)
      if (int d = hamming(hashes[i], hashes[j]); d <= max_distance) pairs.push_back({i, j, d});
  return pairs;
}

// Multi-index hashing. A hash is cut into four 16-bit chunks; when two hashes differ in at most
// `max_distance` bits (at most 15), some chunk differs in at most max_distance / 4 bits
// (pigeonhole). Each chunk position has a table from chunk value to the hashes holding it, so a
// hash only meets the hashes whose chunk lies within that small radius of its own. A pair found
// through several chunks is reported from the first one only, so no set of seen pairs is needed.
inline std::vector<NearPair> near_pairs(const std::vector<std::uint64_t>& hashes,
                                        int max_distance) {
  constexpr int kChunks = 4;
  constexpr std::uint32_t kValues = 1u << 16;
  if (max_distance < 0) return {};
  if (max_distance > 15) return near_pairs_brute_force(hashes, max_distance);
  const int radius = max_distance / kChunks;
  const auto n = static_cast<std::uint32_t>(hashes.size());
  auto chunk = [](std::uint64_t h, int k) {
    return static_cast<std::uint32_t>((h >> (16 * k)) & 0xFFFF);
  };

  // One compressed table per chunk position: starts[v]..starts[v + 1] index into members, which
  // hold each hash beside its index (a candidate is read where it lies) in increasing index.
  struct Member {
    std::uint64_t hash;
    std::uint32_t index;
  };
  std::array<std::vector<std::uint32_t>, kChunks> starts;
  std::array<std::vector<Member>, kChunks> members;
  for (int k = 0; k < kChunks; ++k) {
    auto& start = starts[k];
    start.assign(kValues + 1, 0);
    for (auto h : hashes) ++start[chunk(h, k) + 1];
    for (std::uint32_t v = 0; v < kValues; ++v) start[v + 1] += start[v];
    members[k].resize(n);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < n; ++i) members[k][fill[chunk(hashes[i], k)]++] = {hashes[i], i};
  }

  // Every 16-bit mask with at most `radius` bits set.
  std::vector<std::uint32_t> masks;
  for (std::uint32_t m = 0; m < kValues; ++m)
    if (std::popcount(m) <= radius) masks.push_back(m);

  std::vector<NearPair> pairs;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t h = hashes[i];
    for (int k = 0; k < kChunks; ++k) {
      const std::uint32_t own = chunk(h, k);
      const Member* table = members[k].data();
      const std::uint32_t* start = starts[k].data();
      for (auto mask : masks) {
        const std::uint32_t v = own ^ mask;
        // Only later hashes: a bucket lists indices in increasing order, so walk it backwards.
        for (auto p = start[v + 1]; p > start[v];) {
          const Member& m = table[--p];
          if (m.index <= i) break;
          const int d = hamming(h, m.hash);
          if (d > max_distance) continue;
          bool earlier = false;
          for (int e = 0; e < k && !earlier; ++e)
            earlier = std::popcount(chunk(h, e) ^ chunk(m.hash, e)) <= radius;
          if (!earlier) pairs.push_back({i, m.index, d});
        }
      }
    }
  }
  return pairs;
}

}  // namespace zavo::vaultsim
