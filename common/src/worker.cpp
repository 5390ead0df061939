/*
 * Runs one thread that sleeps on a condition variable until woken, stopped or the period elapses,
 * then runs a round with the lock released.
 */
#include "zavo/worker.h"

namespace zavo {

Worker::Worker(std::function<void()> round, std::optional<Duration> period)
    : round_(std::move(round)), period_(period), thread_([this] { run(); }) {}

Worker::~Worker() {
  stop();
}

void Worker::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  cv_.notify_one();
}

void Worker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_one();
  std::lock_guard joining(join_mutex_);
  // Joining from the worker's own thread would deadlock, so a stop from inside a round only sets
  // the flag.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool Worker::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void Worker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto ready = [&] { return stopping_ || woken_; };
    if (period_) {
      // A timeout with no wake still falls through and runs a round.
      cv_.wait_for(lock, *period_, ready);
    } else {
      cv_.wait(lock, ready);
    }
    if (stopping_) return;
    // Cleared before the round runs, so wakes that arrive during it set the flag again and add
    // exactly one more round.
    woken_ = false;
    lock.unlock();
    round_();
    lock.lock();
  }
}

}  // namespace zavo
