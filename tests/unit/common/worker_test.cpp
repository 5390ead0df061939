// The stop-once worker: rounds on wake, wakes during a round folded into one, stop lets the
// running round finish and starts no other.
#include <gtest/gtest.h>

#include "zavo/worker.h"

namespace {

using namespace std::chrono_literals;

// A round that counts itself and, while `held`, waits to be let go; the test sees it begin.
class Rounds {
 public:
  void run() {
    std::unique_lock lock(mutex_);
    ++begun_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !held_; });
    ++ended_;
    cv_.notify_all();
  }
  // Waits (at most a long while, so that a fault fails rather than hangs) until `n` rounds began.
  bool wait_begun(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 30s, [&] { return begun_ >= n; });
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    held_ = false;
    cv_.notify_all();
  }
  int ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = true;
  int begun_ = 0, ended_ = 0;
};

TEST(worker_test, wakes_during_a_round_make_one_more_and_stop_ends_after_the_running_one) {
  struct Case {
    const char* name;
    int wakes_while_running;
    bool stop_while_running;
    int rounds;  // all rounds run once stop() returns
  };
  const Case cases[] = {
      {"one wake, one round", 0, false, 1},
      {"one wake while running, one more round", 1, false, 2},
      {"three wakes while running, still one more", 3, false, 2},
      {"stopped while running, the round finishes and no other starts", 2, true, 1},
  };
  for (const auto& c : cases) {
    Rounds rounds;
    zavo::Worker worker([&] { rounds.run(); });
    worker.wake();
    ASSERT_TRUE(rounds.wait_begun(1)) << c.name;
    for (int i = 0; i < c.wakes_while_running; ++i) worker.wake();
    if (c.stop_while_running) {
      std::thread stopper([&] { worker.stop(); });
      while (!worker.stopping()) std::this_thread::yield();
      rounds.let_go();
      stopper.join();
    } else {
      rounds.let_go();
      ASSERT_TRUE(rounds.wait_begun(c.rounds)) << c.name;
      worker.stop();
    }
    EXPECT_EQ(rounds.ended(), c.rounds) << c.name;
    worker.wake();
    worker.stop();  // later calls do nothing
    EXPECT_TRUE(worker.stopping());
    EXPECT_EQ(rounds.ended(), c.rounds) << c.name;
  }
}

TEST(worker_test, with_a_period_it_runs_rounds_unwoken) {
  std::mutex mutex;
  std::condition_variable cv;
  int rounds = 0;
  zavo::Worker worker(
      [&] {
        std::lock_guard lock(mutex);
        ++rounds;
        cv.notify_all();
      },
      1ms);
  std::unique_lock lock(mutex);
  EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return rounds >= 3; }));
}

TEST(worker_test, a_round_can_stop_its_own_worker) {
  int rounds = 0;
  zavo::Worker* self = nullptr;
  std::mutex mutex;
  std::unique_lock hold(mutex);  // the round waits until `self` is set
  zavo::Worker worker([&] {
    std::lock_guard lock(mutex);
    ++rounds;
    self->stop();
  });
  self = &worker;
  hold.unlock();
  worker.wake();
  while (!worker.stopping()) std::this_thread::yield();
  worker.wake();
  worker.stop();
  EXPECT_EQ(rounds, 1);
}

}  // namespace
