// A thread of its own that does rounds of work when woken, and stops once: the owner's queue or
// flags say what a round does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace zavo {

class Worker {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // Starts the thread. It runs `round` after each wake() and, with a `period`, also after waiting
  // that long unwoken. Wakes that come while a round runs are one more round, not several.
  explicit Worker(std::function<void()> round, std::optional<Duration> period = std::nullopt);
  // Stops, as stop() does.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void wake();
  // Lets the running round finish, starts no other and joins the thread; later calls do nothing.
  // Called from inside a round, it only stops further rounds.
  void stop();
  // True once stop() was called: a long round checks it between its steps.
  bool stopping() const;

 private:
  void run();

  std::function<void()> round_;
  std::optional<Duration> period_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false, stopping_ = false;
  std::mutex join_mutex_;  // two stop() calls at once join the thread once
  std::thread thread_;     // last: starts once the members above exist
};

}  // namespace zavo
