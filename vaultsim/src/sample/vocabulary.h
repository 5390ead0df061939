// The sample library's vocabulary: canonical terms with aliases and definitions per tag field.
#pragma once

#include <string>
#include <vector>

namespace zavo::vaultsim {

struct TermSeed {
  std::string field;
  std::string name;
  std::vector<std::string> aliases;
  std::string definition;
};

std::vector<TermSeed> seed_vocabulary();

// Values of the legacy multi-value fields that have no vocabulary ("projects", "products",
// "platforms", "tags").
std::vector<std::string> legacy_values(const std::string& field);

}  // namespace zavo::vaultsim
