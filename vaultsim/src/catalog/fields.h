// The catalog's fields and enumerations as the web UI names them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zavo::vaultsim {

// Multi-value filter keys, in the UI's order. "kind" is a single text in a record but filters as
// a list of accepted work types.
inline constexpr std::array<std::string_view, 38> kMultiFields = {
    "favoritedBy",  "universes",    "categories", "productSlugs", "campaigns",  "phases",
    "deliverables", "programs",     "expansions", "components",   "gameModes",  "channels",
    "venues",       "publications", "intents",    "interviewees", "guests",     "locations",
    "fauna",        "flora",        "objects",    "materials",    "groups",     "lore",
    "species",      "environments", "characters", "colors",       "styles",     "objectives",
    "artists",      "studios",      "projects",   "products",     "techniques", "platforms",
    "tags",         "kind"};

// The image record's vocabulary-backed tag fields, in display order.
inline constexpr std::array<std::string_view, 32> kTagFields = {
    "universes",    "categories", "productSlugs", "campaigns", "phases",   "deliverables",
    "programs",     "expansions", "components",   "gameModes", "channels", "venues",
    "publications", "intents",    "interviewees", "guests",    "artists",  "studios",
    "species",      "characters", "environments", "locations", "objects",  "materials",
    "fauna",        "flora",      "groups",       "lore",      "colors",   "styles",
    "techniques",   "objectives"};

inline const std::vector<std::string> kStatuses = {
    "Unreviewed", "Work in progress", "In review", "Changes requested",
    "Approved",   "Rejected",         "Archived"};
inline const std::vector<std::string> kKinds = {
    "Unclassified",   "Species art",   "Character art",   "Environment design",
    "Motion trial",   "Advertisement", "Graphic",         "Storyboard",
    "Keyframe",       "Map",           "Logo / wordmark", "Book cover",
    "Product mockup", "Reference",     "Documentation",   "Flora design"};
inline const std::vector<std::string> kOrigins = {"", "AI", "100% human", "Human + AI"};
inline const std::vector<std::string> kMilestoneRelations = {"", "Before", "After", "At"};
inline const std::vector<std::string> kApplicability = {"Project specific", "Reusable"};
inline const std::vector<std::string> kQualities = {"Unrated", "Exploration", "Production", "Hero"};
inline const std::vector<std::string> kPerformances = {"Untested", "In testing", "Proven",
                                                       "Underperformed"};
inline const std::vector<std::string> kVisualThemes = {
    "Forest", "Mountains", "Character portrait", "Creature design", "Storyboard", "Graphic design"};
// The team members whose curated favourites the library shows (favoritedBy values).
inline const std::vector<std::string> kCurators = {"Ines Calder", "Ravi Okafor", "Tomasz Wren"};

// Single-value metadata fields the catalog filters on by exact value.
inline constexpr std::array<std::string_view, 7> kSingleFields = {
    "status",        "creationOrigin", "quality", "performance", "milestoneRelation",
    "applicability", "milestone"};

inline int single_field_index(std::string_view name) {
  for (std::size_t i = 0; i < kSingleFields.size(); ++i)
    if (kSingleFields[i] == name) return static_cast<int>(i);
  return -1;
}

inline int multi_field_index(std::string_view name) {
  for (std::size_t i = 0; i < kMultiFields.size(); ++i)
    if (kMultiFields[i] == name) return static_cast<int>(i);
  return -1;
}

inline bool is_tag_field(std::string_view name) {
  for (auto f : kTagFields)
    if (f == name) return true;
  return false;
}

}  // namespace zavo::vaultsim
