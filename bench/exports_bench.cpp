// Baseline for bench/exports_bench.sh: converts the listed pictures exactly as a preview export
// does (same function, same settings), without any ZIP, and prints the seconds it took.
//   zavo-exports-bench LIST OUTDIR [format] [longest-edge] [target-mb]
// LIST holds one source path per line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "deliveries/package.h"
#include "files/pictures.h"

int main(int argc, char** argv) {
  using namespace zavo::vaultsim;
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: zavo-exports-bench LIST OUTDIR [format] [longest-edge] [target-mb]\n");
    return 2;
  }
  PreviewSettings settings;
  if (argc > 3) settings.format = argv[3];
  if (argc > 4) settings.longest_edge = std::atoi(argv[4]);
  if (argc > 5) settings.target_mb = std::atof(argv[5]);
  std::vector<std::string> sources;
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) sources.push_back(line);
  init_pictures();
  std::filesystem::create_directories(argv[2]);
  auto start = std::chrono::steady_clock::now();
  long long bytes = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    auto out = std::filesystem::path(argv[2]) / (std::to_string(i) + "." + settings.format);
    auto converted = convert_preview(std::filesystem::path(sources[i]), out, settings);
    if (!converted) {
      std::fprintf(stderr, "%s: %s\n", sources[i].c_str(), converted.error().c_str());
      return 1;
    }
    bytes += converted->bytes;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu %lld %.3f\n", sources.size(), bytes, seconds);
  return 0;
}
