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
// (pigeonhole). Each chunk position sorts the hashes into buckets by chunk value, and only hashes
// in the same bucket or in two buckets whose values lie within that small radius are compared.
// The walk goes bucket by bucket, each pair of buckets once, so both sides of a comparison are
// contiguous in memory. A pair found through several chunks is reported from the first one only,
// so no set of seen pairs is needed.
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

  // Every non-zero 16-bit mask with at most `radius` bits set.
  std::vector<std::uint32_t> masks;
  for (std::uint32_t m = 1; m < kValues; ++m)
    if (std::popcount(m) <= radius) masks.push_back(m);

  // One bucketed copy of the hashes per chunk position: starts[v]..starts[v + 1] index into
  // members, which hold each hash beside its index.
  struct Member {
    std::uint64_t hash;
    std::uint32_t index;
  };
  std::vector<std::uint32_t> starts(kValues + 1);
  std::vector<Member> members(n);
  std::vector<NearPair> pairs;

  for (int k = 0; k < kChunks; ++k) {
    std::fill(starts.begin(), starts.end(), 0);
    for (auto h : hashes) ++starts[chunk(h, k) + 1];
    for (std::uint32_t v = 0; v < kValues; ++v) starts[v + 1] += starts[v];
    {
      std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
      for (std::uint32_t i = 0; i < n; ++i) members[fill[chunk(hashes[i], k)]++] = {hashes[i], i};
    }

    // The rare hit: keep it unless an earlier chunk position has already found it.
    auto found = [&](const Member& x, const Member& y, int d) {
      for (int e = 0; e < k; ++e)
        if (std::popcount(chunk(x.hash, e) ^ chunk(y.hash, e)) <= radius) return;
      pairs.push_back(x.index < y.index ? NearPair{x.index, y.index, d}
                                        : NearPair{y.index, x.index, d});
    };
    const Member* table = members.data();
    for (std::uint32_t v = 0; v < kValues; ++v) {
      const Member* first = table + starts[v];
      const Member* last = table + starts[v + 1];
      if (first == last) continue;
      for (const Member* x = first; x != last; ++x)
        for (const Member* y = x + 1; y != last; ++y)
          if (int d = hamming(x->hash, y->hash); d <= max_distance) found(*x, *y, d);
      for (auto mask : masks) {
        const std::uint32_t w = v ^ mask;
        if (w < v) continue;  // that pair of buckets was walked from w
        const Member* other = table + starts[w];
        const Member* other_last = table + starts[w + 1];
        for (const Member* x = first; x != last; ++x)
          for (const Member* y = other; y != other_last; ++y)
            if (int d = hamming(x->hash, y->hash); d <= max_distance) found(*x, *y, d);
      }
    }
  }
  return pairs;
}

}  // namespace zavo::vaultsim
