/*
 * Builds the sample library's vocabulary from a fixed in-memory table, where each tag field pairs
 * a definition template with packed "Name|alias;alias" entries. seed_vocabulary walks that table
 * on every call, unpacks each entry with split, fills the template with the term's name and
 * returns the terms in table order. legacy_values supplies plain value lists for four fields that
 * have no vocabulary, and nothing for any other field.
 */
#include "sample/vocabulary.h"

#include <sstream>

namespace zavo::vaultsim {
namespace {

// One tag field's seed data. The table below holds one per field, and seed_vocabulary turns each
// entry of terms into one TermSeed carrying field, the filled definition and the aliases.
struct FieldSeed {
  // Field key copied into every TermSeed built from this seed, such as "species" or "colors".
  const char* field;
  // Definition with "{}" standing for the term's name.
  const char* definition;
  // "Name|alias;alias" entries.
  std::vector<const char*> terms;
};

// The table is a function-local static, so it is built on the first call with initialization that
// C++ makes thread-safe, and later calls return the same vector. Every definition holds a "{}" and
// every entry starts with a non-empty name, and seed_vocabulary relies on both.
const std::vector<FieldSeed>& field_seeds() {
  static const std::vector<FieldSeed> seeds = {
      {"universes",
       "The {} universe: its worlds, lore and visual canon.",
       {"Emberfall|ember world;EF", "Tidewatch|tide world;TW", "Hollow Crown|hollowcrown;HC",
        "Starbound Drift|starbound;SD", "Mossgate|moss gate"}},
      {"categories",
       "Artwork filed under {} in the studio's library.",
       {"Concept art|concept", "Marketing|promo", "In-game asset|game asset", "Key art|hero art",
        "Merchandise|merch", "Documentation|docs", "Cinematic|cinematics"}},
      {"productSlugs",
       "Work for the product or project {}.",
       {"emberfall-legends|EFL", "tidewatch-tactics|TWT", "hollow-crown-saga|HCS",
        "drift-racers|DR", "mossgate-mysteries|MGM", "pocket-pets|PP"}},
      {"campaigns",
       "Artwork made for the {} campaign.",
       {"Winter Festival|winterfest", "Launch Trailer Push|launch push", "Spring Sale|spring promo",
        "Anniversary|birthday campaign", "Creator Week|creators", "Halloween Hunt|spooky season"}},
      {"phases",
       "Made during the {} phase of production.",
       {"Pre-production|preprod", "Production|prod", "Post-launch|live ops", "Prototype|proto",
        "Vertical slice|slice"}},
      {"deliverables",
       "A deliverable of the kind {}.",
       {"Splash screen|splash", "Store capsule|capsule", "Social post|social",
        "Trailer frame|frame", "Box art|packshot", "Banner|web banner", "Sticker sheet|stickers"}},
      {"programs",
       "Part of the {} programme or initiative.",
       {"Artist Residency|residency", "Community Spotlight|spotlight", "Open Lore|lore program",
        "Accessibility Pass|a11y"}},
      {"expansions",
       "Belongs to the {} expansion or variant.",
       {"Frostbound|frost expansion", "Sunken Reaches|sunken", "Skyforge|sky forge",
        "Deluxe Edition|deluxe", "Mobile Variant|mobile"}},
      {"components",
       "Shows or serves the {} component of the game.",
       {"Main menu|menu", "Loading screen|loader", "Inventory|inv", "World map|overworld",
        "Card frame|card", "HUD|heads-up display"}},
      {"gameModes",
       "Made for the {} game mode.",
       {"Campaign mode|story mode", "Arena|pvp", "Co-op|cooperative", "Endless|survival",
        "Puzzle trials|puzzles"}},
      {"channels",
       "Published on the {} channel or platform.",
       {"Steam|steam store", "Nintendo eShop|eshop", "YouTube|yt", "Instagram|ig", "TikTok|tt",
        "Studio blog|blog"}},
      {"venues",
       "Shown at the {} venue.",
       {"Gamescom|gc", "PAX West|pax", "Tokyo Game Show|tgs", "Studio open day|open day"}},
      {"publications",
       "Printed or published in {}.",
       {"Art of Emberfall|art book", "Edge Magazine|edge", "Studio zine|zine",
        "Press kit 2024|press kit"}},
      {"intents",
       "Made with the intent: {}.",
       {"Exploration|explore", "Pitch|pitching", "Final asset|final", "Reference|ref",
        "Training data review|training", "Playtest|test"}},
      {"interviewees",
       "{}, interviewed for studio material.",
       {"Hana Sato|h. sato", "Marco Bellini|m. bellini", "Zoe Adeyemi|z. adeyemi"}},
      {"guests",
       "{}, a guest contributor.",
       {"Lucas Ferreira|l. ferreira", "Amara Nwosu|a. nwosu", "Kenji Mori|k. mori"}},
      {"artists",
       "Concept artist or art credit: {}.",
       {"Ines Calder|i. calder;ines", "Ravi Okafor|r. okafor;ravi", "Tomasz Wren|t. wren;tomasz",
        "Lena Vogt|l. vogt", "Mateo Ruiz|m. ruiz", "Aiko Tanaka|a. tanaka", "Sven Holm|s. holm",
        "Priya Nair|p. nair", "Jonah Reyes|j. reyes", "Freya Lund|f. lund", "Omar Haddad|o. haddad",
        "Clara Dupont|c. dupont"}},
      {"studios",
       "The studio or collective {}.",
       {"Zavo Internal|in-house;internal", "Northlight Collective|northlight",
        "Paper Lantern Studio|paper lantern", "Brushfire Works|brushfire",
        "Kite & Key|kite and key"}},
      {"species",
       "{}: a species of the studio's worlds.",
       {"Dragon|drake;wyrm", "Griffin|gryphon;griffon", "Kraken|sea giant", "Moth Folk|mothkin",
        "Stone Troll|troll", "Sky Whale|cloud whale", "Fox Spirit|kitsune",
        "Ember Salamander|salamander", "Glass Beetle|glassbug", "Otterkin|river otter folk",
        "Wyvern|two-legged dragon", "Owl Sage|owlfolk", "Lantern Jelly|jellyfish lantern",
        "Human|people", "Golem|construct", "Deer Spirit|stag spirit"}},
      {"characters",
       "{}, a named character.",
       {"Captain Mira|mira", "Old Bram|bram", "Sister Ash|ash", "Kael the Tinker|kael",
        "Queen Orla|orla", "Pip|pip the otter", "Velka|the moth queen", "Doran Greyhelm|doran",
        "Juno Vale|juno", "The Ferryman|ferryman"}},
      {"environments",
       "An environment of the kind: {}.",
       {"Forest|woods;woodland", "Mountains|mountain range;peaks", "Coast|shore;seaside",
        "Desert|dunes", "Cavern|cave", "City|town;urban", "Swamp|marsh;bog", "Tundra|ice field",
        "Sky islands|floating islands", "Interior|indoors"}},
      {"locations",
       "{}, a named place.",
       {"Emberfall Ridge|the ridge", "Port Saltmere|saltmere", "Hollow Keep|the keep",
        "Glimmer Falls|falls", "The Drift Market|drift market", "Old Lighthouse|lighthouse",
        "Moss Library|library", "Ashen Gate|gate"}},
      {"objects",
       "Shows the object or vehicle {}.",
       {"Airship|zeppelin", "Lantern|lamp", "Sword|blade", "Sailboat|boat", "Map table|chart table",
        "Crown|circlet", "Mech suit|mech", "Cart|wagon"}},
      {"materials",
       "Shows the material or substance {}.",
       {"Obsidian|volcanic glass", "Brass|bronze", "Moss|lichen", "Ice|frost", "Silk|cloth",
        "Ember crystal|fire crystal"}},
      {"fauna",
       "Shows the creature {}.",
       {"Ravens|crows", "Fireflies|glowbugs", "Deer|stag", "Koi|carp", "Bats|bat swarm",
        "Wolves|wolf pack"}},
      {"flora",
       "Shows the plant or tree {}.",
       {"Pines|pine trees;conifers", "Glowcaps|glowing mushrooms", "Willows|willow tree",
        "Cherry blossom|sakura", "Kelp|seaweed", "Thornvine|brambles"}},
      {"groups",
       "The group or organisation {}.",
       {"Lantern Guild|guild", "Tide Wardens|wardens", "Ember Court|court", "Sky Pirates|pirates",
        "Moss Monks|monks"}},
      {"lore",
       "The lore term {}.",
       {"The Long Night|long night", "Emberstorm|ember storm", "Tidal Pact|pact",
        "The Hollowing|hollowing", "Starfall|falling stars"}},
      {"colors",
       "A palette led by {}.",
       {"Warm amber|amber;orange", "Teal|cyan", "Crimson|deep red", "Violet|purple",
        "Moss green|green", "Monochrome|black and white;b/w", "Pastel|soft colors", "Gold|golden"}},
      {"styles",
       "Drawn in the visual style {}.",
       {"Painterly|painted", "Cel-shaded|cel shading;toon", "Line art|lineart", "Low poly|lowpoly",
        "Watercolour|watercolor", "Pixel art|pixel", "Realistic|photoreal",
        "Silhouette|shadow shapes"}},
      {"techniques",
       "Made with the technique or medium {}.",
       {"Digital painting|digital paint", "3D render|render;cgi", "Ink|inked",
        "Gouache|gouache paint", "Photobash|photo bash", "Vector|vector art", "Sculpt|zbrush"}},
      {"objectives",
       "Made for the purpose: {}.",
       {"Mood exploration|mood", "Character sheet|turnaround", "Key moment|beat",
        "Marketing hook|hook", "World building|worldbuilding", "Colour script|color script"}},
  };
  return seeds;
}

// Splits text at each sep and keeps only non-empty pieces, so leading, trailing or doubled
// separators add nothing. "drake;;wyrm;" gives "drake" and "wyrm", an empty string gives an empty
// vector, and text without sep comes back as one piece.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  // getline stops at each sep and at the end of input, so the last piece is read even with no
  // separator after it.
  for (std::string part; std::getline(in, part, sep);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

// Returns a fresh vector on each call, with fields in table order and terms within a field in
// entry order.
std::vector<TermSeed> seed_vocabulary() {
  std::vector<TermSeed> terms;
  for (const auto& seed : field_seeds()) {
    for (const char* entry : seed.terms) {
      // "Dragon|drake;wyrm" splits into "Dragon" and "drake;wyrm". An entry with no bar yields one
      // part and no aliases, and anything after a second bar is ignored.
      auto parts = split(entry, '|');
      TermSeed term;
      term.field = seed.field;
      // Because split drops empty pieces, an entry beginning with '|' would make its first alias
      // text the name.
      term.name = parts[0];
      // Aliases are split on ';', so "Forest|woods;woodland" gives the aliases "woods" and
      // "woodland".
      if (parts.size() > 1) term.aliases = split(parts[1], ';');
      std::string definition = seed.definition;
      // Only the first "{}" is replaced, by the term name. In gameModes, "Arena" turns "Made for
      // the {} game mode." into "Made for the Arena game mode."
      definition.replace(definition.find("{}"), 2, term.name);
      term.definition = definition;
      terms.push_back(std::move(term));
    }
  }
  return terms;
}

// Fixed lists for fields with no vocabulary. The match is exact and case-sensitive, and any other
// field name, including a vocabulary field such as "species", gets an empty list.
std::vector<std::string> legacy_values(const std::string& field) {
  if (field == "projects")
    return {"Emberfall Legends", "Tidewatch Tactics", "Drift Racers", "Pocket Pets"};
  if (field == "products") return {"PC release", "Console release", "Mobile app", "Art book"};
  if (field == "platforms") return {"PC", "Switch", "PlayStation", "Xbox", "iOS", "Android"};
  if (field == "tags") return {"moody", "bright", "wip", "favourite pick", "needs credit", "night"};
  return {};
}

}  // namespace zavo::vaultsim
