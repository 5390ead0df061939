// A one-shot "the proxy listens" message between two threads. The receiver's wait ends at the
// first of: the message, its time limit, or the sender being released without sending.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace zavo {

class ReadySignal {
  enum class State { pending, ready, closed };
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    State state = State::pending;
    void settle(State to) {
      {
        std::lock_guard lock(mutex);
        if (state != State::pending) return;
        state = to;
      }
      cv.notify_all();
    }
  };

 public:
  enum class Outcome { ready, timeout, closed };

  // The sending end: send() once; releasing it unsent closes the channel.
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      release();
      shared_ = std::move(other.shared_);
      return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { release(); }

    void send() {
      if (shared_) shared_->settle(State::ready);
      shared_.reset();
    }
    void release() {
      if (shared_) shared_->settle(State::closed);
      shared_.reset();
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // Waits on a monotonic clock for at most `limit`.
    Outcome wait_for(std::chrono::steady_clock::duration limit) {
      std::unique_lock lock(shared_->mutex);
      shared_->cv.wait_until(lock, std::chrono::steady_clock::now() + limit,
                             [&] { return shared_->state != State::pending; });
      switch (shared_->state) {
        case State::ready:
          return Outcome::ready;
        case State::closed:
          return Outcome::closed;
        default:
          return Outcome::timeout;
      }
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  static std::pair<Sender, Receiver> make() {
    auto shared = std::make_shared<Shared>();
    return {Sender(shared), Receiver(shared)};
  }
};

}  // namespace zavo
