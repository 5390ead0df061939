// Who is signed in: studio sessions by cookie token, and the throttle that slows down guessing
// of the sign-in secret and of invitation codes.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zavo::vaultsim {

// Signed-in studio sessions, by cookie token.
class Sessions {
 public:
  explicit Sessions(std::chrono::minutes idle) : idle_(idle) {}
  std::string create(const std::string& user_id);
  // The user of a live session; `touch` counts the request as activity.
  std::optional<std::string> user(const std::string& token, bool touch);
  void end(const std::string& token);

 private:
  struct Session {
    std::string user_id;
    std::chrono::steady_clock::time_point last_activity;
  };
  std::chrono::minutes idle_;
  std::mutex mutex_;
  std::map<std::string, Session> sessions_;
};

// Slows down guessing of the sign-in secret: from the fifth failed sign-in of one client on,
// each further attempt waits 1, 2, 4 … seconds (at most a minute) after the last failure, and
// is refused before the secret is looked at. A success clears the count; so do 15 quiet minutes.
class SignInThrottle {
 public:
  // Seconds until `client` may try again; 0 when it may try now.
  int wait_seconds(const std::string& client);
  void failed(const std::string& client);
  void succeeded(const std::string& client);

  static constexpr int kFreeFailures = 5;
  static constexpr std::chrono::seconds kLongestWait{60};
  static constexpr std::chrono::minutes kForgetAfter{15};

 private:
  struct Record {
    int failures = 0;
    std::chrono::steady_clock::time_point last_failure;
  };
  static std::chrono::seconds delay(int failures);
  std::mutex mutex_;
  std::map<std::string, Record> clients_;
};

}  // namespace zavo::vaultsim
