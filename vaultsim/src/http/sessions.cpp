/*
 * Keeps studio sessions as random hex tokens mapped to a user and last-activity time, and counts
 * failed sign-ins per client. Each table has its own mutex, so any thread may call these.
 */
#include "http/sessions.h"

#include <algorithm>
#include <random>

#include "zavo/hex.h"

namespace zavo::vaultsim {

std::string Sessions::create(const std::string& user_id) {
  std::random_device random;
  std::string bytes;
  // Sixteen draws, taking the low four bytes of each, give 64 random bytes before hex encoding.
  for (int i = 0; i < 16; ++i) {
    auto word = random();
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>((word >> (b * 8)) & 0xff);
  }
  const std::string token = to_hex(bytes);
  std::lock_guard lock(mutex_);
  sessions_[token] = {user_id, std::chrono::steady_clock::now()};
  return token;
}

std::optional<std::string> Sessions::user(const std::string& token, bool touch) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return std::nullopt;
  auto now = std::chrono::steady_clock::now();
  // An idle session is removed when it is next looked up, and the lookup reports no user.
  if (now - it->second.last_activity > idle_) {
    sessions_.erase(it);
    return std::nullopt;
  }
  if (touch) it->second.last_activity = now;
  return it->second.user_id;
}

void Sessions::end(const std::string& token) {
  std::lock_guard lock(mutex_);
  sessions_.erase(token);
}

int SignInThrottle::wait_seconds(const std::string& client) {
  std::lock_guard lock(mutex_);
  auto it = clients_.find(client);
  // Below kFreeFailures, i.e. four failures or fewer, there is no wait.
  if (it == clients_.end() || it->second.failures < kFreeFailures) return 0;
  auto now = std::chrono::steady_clock::now();
  // After 15 quiet minutes the record is dropped and the count starts over.
  if (now - it->second.last_failure > kForgetAfter) {
    clients_.erase(it);
    return 0;
  }
  auto ready = it->second.last_failure + delay(it->second.failures);
  if (now >= ready) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(ready - now).count());
}

void SignInThrottle::failed(const std::string& client) {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  // Past 10000 clients, records that have been quiet longer than kForgetAfter are pruned, so the
  // map stays bounded.
  if (clients_.size() > 10000)
    std::erase_if(clients_,
                  [&](auto& entry) { return now - entry.second.last_failure > kForgetAfter; });
  auto& record = clients_[client];
  // A new failure after a long quiet spell starts from zero.
  if (now - record.last_failure > kForgetAfter) record.failures = 0;
  ++record.failures;
  record.last_failure = now;
}

void SignInThrottle::succeeded(const std::string& client) {
  std::lock_guard lock(mutex_);
  clients_.erase(client);
}

std::chrono::seconds SignInThrottle::delay(int failures) {
  // With 5 failures the delay is 2^0 = 1 s, and with 7 it is 4 s. At 11 or more it is 2^6 = 64 s,
  // capped to 60.
  int doublings = std::min(failures - kFreeFailures, 6);
  return std::min(std::chrono::seconds(1 << doublings), kLongestWait);
}

}  // namespace zavo::vaultsim
