// Test support: a scratch directory, environment variables restored after each test, and stand-ins
// for the desktop's tools (xdg-open, gdbus, open) that record every call instead of acting.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zavo::testing {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, in canonical form.
inline fs::path make_scratch_dir(const std::string& tag) {
  auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::temp_directory_path() /
                 ("zavo-" + tag + "-" + std::to_string(::getpid()) + "-" + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return fs::canonical(dir);
}

// Sets environment variables for the length of a test and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Recording stand-ins for the desktop's tools. Each call leaves one file in `records`: the tool's
// name, then its arguments, one per line.
class StubTools {
 public:
  explicit StubTools(const fs::path& dir) : bin_(dir / "bin"), records_(dir / "records") {
    fs::create_directories(bin_);
    fs::create_directories(records_);
  }

  const fs::path& bin() const { return bin_; }
  const fs::path& records() const { return records_; }

  // With `list_descriptors`, the call also records what each open descriptor of the tool refers
  // to, as lines "fd <target>" after its arguments. The tool ends with `status`.
  void install(const std::string& tool, bool list_descriptors = false, int status = 0) const {
    fs::path script = bin_ / tool;
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "f='" << (records_ / "").string() << "'$$\n"
        << "{ printf '%s\\n' \"${0##*/}\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n";
    if (list_descriptors) {
      out << "  for d in /proc/$$/fd/*; do printf 'fd %s\\n' \"$(/bin/readlink \"$d\")\"; done\n";
    }
    out << "} > \"$f.part\" && /bin/mv \"$f.part\" \"$f\"\n";
    out << "exit " << status << "\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
  }

  // Every finished call, each as {tool, args...}; waits (bounded) until `count` calls are there.
  std::vector<std::vector<std::string>> wait_for_calls(std::size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      auto calls = read_calls();
      if (calls.size() >= count || std::chrono::steady_clock::now() > deadline) return calls;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  std::vector<std::vector<std::string>> read_calls() const {
    std::vector<std::vector<std::string>> calls;
    for (const auto& entry : fs::directory_iterator(records_)) {
      if (entry.path().extension() == ".part") continue;
      std::ifstream in(entry.path());
      std::vector<std::string> call;
      for (std::string line; std::getline(in, line);) call.push_back(line);
      calls.push_back(call);
    }
    return calls;
  }

  fs::path bin_;
  fs::path records_;
};

// The call the platform's tool gets to open `path`, and to reveal it when no file manager can be
// asked over the session bus (macOS: open --/-R; Linux: xdg-open on the file, or on its folder).
inline std::vector<std::string> expected_open_call(const std::string& path) {
#ifdef __APPLE__
  return {"open", "--", path};
#else
  return {"xdg-open", path};
#endif
}

inline std::vector<std::string> expected_reveal_call(const std::string& path) {
#ifdef __APPLE__
  return {"open", "-R", path};
#else
  return {"xdg-open", fs::path(path).parent_path().string()};
#endif
}

// Installs recording stand-ins for every tool that opening and revealing may start.
inline void install_open_tools(const StubTools& tools) {
  tools.install("xdg-open");
  tools.install("open");
}

}  // namespace zavo::testing
