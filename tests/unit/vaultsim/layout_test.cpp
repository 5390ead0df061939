// The development vault server's layout, read from its sources: which folder may include which,
// and that statuses and role checks stay in http/.
//
// Folders are layers, lowest first: base/ (SQLite wrapper, refusals, roles), files/, catalog/,
// the domains (review/, deliveries/, studio/) and the sample library, http/, then start-up (the
// files directly in src/: main, options, server). An include may only point to a lower layer or
// within its own folder; that keeps every arrow pointing down and leaves no cycle. sample/ is
// included by start-up alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSources = ZAVO_VAULTSIM_SRC;
const std::string kStartUp = "start-up";

const std::map<std::string, int> kLayer = {
    {"base", 0},   {"files", 1},  {"catalog", 2}, {"review", 3}, {"deliveries", 3},
    {"studio", 3}, {"sample", 3}, {"http", 4},    {kStartUp, 5},
};

struct Source {
  std::string name;    // relative to src/
  std::string folder;  // its first segment, or start-up for the files directly in src/
  std::string text;
};

std::vector<Source> read_sources() {
  std::vector<Source> out;
  for (auto& entry : fs::recursive_directory_iterator(kSources)) {
    auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    fs::path relative = entry.path().lexically_relative(kSources);
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    std::string folder =
        std::distance(relative.begin(), relative.end()) > 1 ? relative.begin()->string() : kStartUp;
    out.push_back({relative.string(), folder, text.str()});
  }
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return out;
}

const std::vector<Source>& sources() {
  static const std::vector<Source> all = read_sources();
  return all;
}

// The folders a source includes (its "folder/…" includes; public and system headers aside).
std::vector<std::pair<std::string, std::string>> folder_includes(const Source& source) {
  static const std::regex include(R"re(#include\s+"([^"/]+)/[^"]+")re");
  std::vector<std::pair<std::string, std::string>> out;
  for (std::sregex_iterator it(source.text.begin(), source.text.end(), include), end; it != end;
       ++it)
    if (kLayer.count((*it)[1])) out.emplace_back((*it)[1], it->str());
  return out;
}

// The code without comments, string and character literals: what the checks below read.
std::string code_only(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
      out += '\n';
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
    } else if (text.compare(i, 3, "R\"(") == 0) {
      i = text.find(")\"", i + 3);
      if (i == std::string::npos) break;
      ++i;
      out += "\"\"";
    } else if (text[i] == '"' || text[i] == '\'') {
      char quote = text[i];
      for (++i; i < text.size() && text[i] != quote; ++i)
        if (text[i] == '\\') ++i;
      out += quote;
      out += quote;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(VaultsimLayout, EveryFolderIsALayer) {
  for (auto& entry : fs::directory_iterator(kSources))
    if (entry.is_directory()) {
      EXPECT_TRUE(kLayer.count(entry.path().filename().string()))
          << entry.path().filename() << " is a folder the layers do not name";
    }
}

TEST(VaultsimLayout, IncludesPointDown) {
  for (auto& source : sources())
    for (auto& [folder, line] : folder_includes(source))
      if (folder != source.folder) {
        EXPECT_LT(kLayer.at(folder), kLayer.at(source.folder))
            << source.name << ": " << line << " points up or sideways";
      }
}

// Fails on every include of a header of `target` from a folder outside `allowed` (and `target`).
void expect_included_only_from(const std::string& target, const std::set<std::string>& allowed) {
  for (auto& source : sources())
    if (source.folder != target && !allowed.count(source.folder)) {
      for (auto& [folder, line] : folder_includes(source))
        EXPECT_NE(folder, target) << source.name << ": " << line;
    }
}

TEST(VaultsimLayout, DomainFoldersNeverIncludeHttp) {
  expect_included_only_from("http", {kStartUp});
}

TEST(VaultsimLayout, NoCycleBetweenFolders) {
  std::map<std::string, std::set<std::string>> edges;
  for (auto& source : sources())
    for (auto& [folder, line] : folder_includes(source))
      if (folder != source.folder) edges[source.folder].insert(folder);
  // Depth first; a folder met again while still on the path closes a cycle.
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& folder) {
    state[folder] = 1;
    path.push_back(folder);
    for (auto& next : edges[folder]) {
      if (state[next] == 1) {
        std::string cycle;
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
          cycle += *it + " → ";
        ADD_FAILURE() << "include cycle: " << cycle << next;
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    state[folder] = 2;
  };
  for (auto& [folder, layer] : kLayer)
    if (state[folder] == 0) visit(folder);
}

TEST(VaultsimLayout, OnlyStartUpIncludesTheSample) {
  expect_included_only_from("sample", {kStartUp});
}

// Statuses: outside http/, no code names Beast's status type, and no number from 100 to 599
// stands where a status goes: in a statement that names a status or an error, or as the first
// member of a braced value ("{404, …}"). Comments and texts are not read, so "1 to 500 files" in
// a message or a port in the usage text do not count.
TEST(VaultsimLayout, StatusesOnlyInHttp) {
  static const std::regex status_type(R"(\bhttp::status\b)");
  static const std::regex named(R"(\b(status|error\w*)\b[^;{}]*\b[1-5][0-9][0-9]\b)");
  static const std::regex braced(R"(\{\s*[1-5][0-9][0-9]\s*,(?!\s*[0-9]))");
  for (auto& source : sources()) {
    if (source.folder == "http") continue;
    std::istringstream lines(code_only(source.text));
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n)
      EXPECT_FALSE(std::regex_search(line, status_type) || std::regex_search(line, named) ||
                   std::regex_search(line, braced))
          << source.name << ":" << n << ": " << line;
  }
}

// Roles: outside http/, no code spells a role's name ("viewer" … "admin") and none asks whether
// a role suffices (holds_role, is_steward): the route table decides, and domain code gets the
// answer as an argument. base/roles.h spells the names once for everyone; the sample library's
// users are data, each with its role.
TEST(VaultsimLayout, RoleChecksOnlyInHttp) {
  static const std::regex name(R"re("(viewer|contributor|reviewer|librarian|admin)")re");
  static const std::regex check(R"(\b(holds_role|is_steward)\b)");
  for (auto& source : sources()) {
    if (source.folder == "http" || source.name == "base/roles.h") continue;
    std::istringstream lines(source.text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
      std::string code = code_only(line);
      if (source.folder != "sample") {
        EXPECT_FALSE(std::regex_search(line.substr(0, line.find("//")), name))
            << source.name << ":" << n << ": " << line;
      }
      EXPECT_FALSE(std::regex_search(code, check)) << source.name << ":" << n << ": " << line;
    }
  }
}

}  // namespace
