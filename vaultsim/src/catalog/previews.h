// Preview rendering: a small pool of workers with a priority queue. Visible requests go before
// prefetches, which go before background work; identical requests share one job.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "catalog/store.h"

namespace zavo::vaultsim {

enum Priority { kVisible = 0, kPrefetch = 1, kBackground = 2 };

class PreviewService {
 public:
  using Done = std::function<void(PreviewOutcome)>;
  PreviewService(Store& store, RenditionCache& cache, int workers);
  ~PreviewService();

  // Renders (or finds) the rendition; `done` runs on a worker thread.
  void request(const FileInfo& file, const std::string& kind, Priority priority, Done done);
  // Moves a queued prefetch of this rendition in front of other prefetches; true when one was
  // found.
  bool promote(const std::string& file_id, const std::string& kind);
  // Queues thumbnails as prefetches without anyone waiting; returns how many were queued.
  int prepare(const std::vector<FileInfo>& files);
  // Makes the source files at the lowest priority.
  void materialize_in_background(const std::vector<FileInfo>& files);
  void stop();
  // Makes the source file when it is not on disk yet (one maker per file at a time).
  Result<void> ensure_source(const FileInfo& file);

  static int max_edge(const std::string& kind) { return kind == "thumbnail" ? 480 : 1600; }

 private:
  struct Job {
    FileInfo file;
    std::string kind;  // "thumbnail", "preview" or "source"
    int priority;
    std::uint64_t seq;
    bool running = false;
    std::vector<Done> waiters;
  };
  using QueueKey = std::tuple<int, std::uint64_t, std::string>;

  void enqueue(const FileInfo& file, const std::string& kind, Priority priority, Done done);
  void work();
  PreviewOutcome execute(const FileInfo& file, const std::string& kind);

  Store& store_;
  RenditionCache& cache_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, Job> jobs_;
  std::set<QueueKey> queue_;
  std::uint64_t next_seq_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::array<std::mutex, 64> source_locks_;
};

}  // namespace zavo::vaultsim
