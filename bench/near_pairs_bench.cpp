// Duplicate review benchmark: every pair of 64-bit perceptual hashes within a Hamming distance of
// 10, found by the multi-index against the full pairwise comparison of the same hashes in the
// same run (and checked to give the same pairs); and grouping 20,000 files by checksum against a
// grouping that compares each file with every other.
//   zavo-near-pairs-bench [hash counts…]   (default 20000 200000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "review/duplicates.h"
#include "review/near_index.h"

using namespace zavo::vaultsim;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Hashes as a library gives them: mostly unrelated pictures, one in twenty with a few variants a
// handful of bits away (a re-export, a crop, a retouch).
std::vector<std::uint64_t> library_hashes(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> hashes;
  hashes.reserve(count);
  while (hashes.size() < count) {
    std::uint64_t base = random();
    hashes.push_back(base);
    if (random() % 20 != 0) continue;
    for (int v = 0, variants = 1 + static_cast<int>(random() % 3);
         v < variants && hashes.size() < count; ++v) {
      std::uint64_t variant = base;
      for (int flips = static_cast<int>(random() % 13); flips > 0; --flips)
        variant ^= 1ull << (random() % 64);
      hashes.push_back(variant);
    }
  }
  std::shuffle(hashes.begin(), hashes.end(), random);
  return hashes;
}

std::string hex64(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(static_cast<std::size_t>(std::atol(argv[i])));
  if (counts.empty()) counts = {20000, 200000};

  std::printf(
      "| Hashes | pairs within 10 | multi-index | full comparison | speed-up | same pairs |\n");
  std::printf("|---|---|---|---|---|---|\n");
  bool all_same = true;
  for (std::size_t count : counts) {
    auto hashes = library_hashes(count, 42 + count);
    auto start = Clock::now();
    auto indexed = near_pairs(hashes, Duplicates::kNearDistance);
    double index_s = seconds_since(start);
    start = Clock::now();
    auto full = near_pairs_brute_force(hashes, Duplicates::kNearDistance);
    double full_s = seconds_since(start);
    sort_pairs(indexed);
    sort_pairs(full);
    const bool same = indexed == full;
    all_same &= same;
    std::printf("| %zu | %zu | %.3f s | %.3f s | %.1f× | %s |\n", count, full.size(), index_s,
                full_s, full_s / index_s, same ? "yes" : "NO");
    std::fflush(stdout);
  }

  // Exact grouping: 20,000 files, a fifth of them in groups of 2 to 5 copies.
  std::mt19937_64 random(7);
  std::vector<Duplicates::Entry> inventory;
  for (int n = 0; inventory.size() < 20000; ++n) {
    std::string sum = hex64(random()) + hex64(random()) + hex64(random()) + hex64(random());
    int copies = random() % 5 == 0 ? 2 + static_cast<int>(random() % 4) : 1;
    for (int c = 0; c < copies && inventory.size() < 20000; ++c) {
      Duplicates::Entry e;
      e.path = "/share/Art/Folder " + std::to_string(c) + "/picture-" + std::to_string(n) + ".jpg";
      e.file_id = "f-" + std::to_string(n) + "-" + std::to_string(c);
      e.size = 100000 + static_cast<std::int64_t>(random() % 1000000);
      e.sha256 = sum;
      inventory.push_back(std::move(e));
    }
  }
  std::sort(inventory.begin(), inventory.end(), [](auto& x, auto& y) { return x.path < y.path; });
  auto start = Clock::now();
  std::size_t grouped = 0;
  for (int round = 0; round < 10; ++round) grouped = exact_groups(inventory, 2, true).size();
  double group_s = seconds_since(start) / 10;
  // Baseline: each file compared with every later one.
  start = Clock::now();
  std::vector<char> taken(inventory.size(), 0);
  std::size_t naive = 0;
  for (std::size_t i = 0; i < inventory.size(); ++i) {
    if (taken[i]) continue;
    bool group = false;
    for (std::size_t j = i + 1; j < inventory.size(); ++j)
      if (!taken[j] && inventory[j].sha256 == inventory[i].sha256) taken[j] = 1, group = true;
    naive += group;
  }
  double naive_s = seconds_since(start);
  std::printf(
      "\n| Exact grouping of %zu files | groups | time | baseline (each file against every other) "
      "| speed-up |\n",
      inventory.size());
  std::printf("|---|---|---|---|---|\n");
  std::printf("| checksum index | %zu | %.2f ms | %.0f ms (%zu groups) | %.0f× |\n", grouped,
              group_s * 1000, naive_s * 1000, naive, naive_s / group_s);
  return all_same && grouped == naive ? 0 : 1;
}
