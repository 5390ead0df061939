/*
 * Runs rendition and source-file jobs on a fixed pool of worker threads, in priority order, with
 * one shared job for identical requests. request, prepare and materialize_in_background all go
 * through enqueue. enqueue keeps one Job in jobs_ per file and kind, plus an entry in queue_.
 * promote and enqueue can move a queued job to a more urgent priority. Each worker takes the front
 * of queue_, runs execute without the lock, then removes the job and hands the one outcome to
 * every waiter. stop wakes and joins the workers, then answers the waiters still left.
 */
#include "catalog/previews.h"

#include "files/beneath.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;

PreviewService::PreviewService(Store& store, RenditionCache& cache, int workers)
    : store_(store), cache_(cache) {
  // Each worker captures this and blocks in work until a job is queued or stop is called.
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

PreviewService::~PreviewService() {
  stop();
}

void PreviewService::stop() {
  {
    std::lock_guard lock(mutex_);
    // A second call, such as the destructor after an explicit stop, returns here and never joins
    // twice.
    if (stopping_) return;
    stopping_ = true;
  }
  cv_.notify_all();
  // Workers are joined before jobs_ is read without the lock, so no worker can still extract a
  // job. A worker in the middle of execute finishes that job and answers its waiters first.
  for (auto& t : workers_) t.join();
  // Whoever still waits learns that the server is going away.
  for (auto& [key, job] : jobs_)
    for (auto& done : job.waiters) done({Refusal::unavailable, "The server is shutting down.", {}});
  jobs_.clear();
  queue_.clear();
}

void PreviewService::request(const FileInfo& file, const std::string& kind, Priority priority,
                             Done done) {
  enqueue(file, kind, priority, std::move(done));
}

void PreviewService::enqueue(const FileInfo& file, const std::string& kind, Priority priority,
                             Done done) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    if (done) done({Refusal::unavailable, "The server is shutting down.", {}});
    return;
  }
  // One key per file id and rendition kind, e.g. "a17:thumbnail". A second request for the same
  // rendition joins the queued or running job instead of adding another.
  const std::string key = file.id + ":" + kind;
  auto [it, added] = jobs_.try_emplace(key);
  Job& job = it->second;
  if (added) {
    job.file = file;
    job.kind = kind;
    job.priority = priority;
    job.seq = next_seq_++;
    // queue_ sorts by (priority, seq, key). Priority 0 is most urgent and seq keeps first-come
    // order within one priority, so begin() is always the next job to run.
    queue_.emplace(job.priority, job.seq, key);
  } else if (!job.running && priority < job.priority) {
    // A more urgent request for the same rendition lifts the queued job.
    queue_.erase({job.priority, job.seq, key});
    // The old entry had to be erased under the old priority, because the priority is part of the
    // set key. seq is kept, so a prefetch with seq 7 that becomes visible runs after visible jobs
    // with a smaller seq.
    job.priority = priority;
    queue_.emplace(job.priority, job.seq, key);
  }
  // A waiter added while the job runs still gets its outcome, because the worker reads waiters
  // only after extracting the job under the lock.
  if (done) job.waiters.push_back(std::move(done));
  lock.unlock();
  cv_.notify_one();
}

bool PreviewService::promote(const std::string& file_id, const std::string& kind) {
  std::lock_guard lock(mutex_);
  const std::string key = file_id + ":" + kind;
  auto it = jobs_.find(key);
  if (it == jobs_.end()) return false;
  Job& job = it->second;
  // Only queued jobs less urgent than visible move. A running job keeps its place, yet true is
  // still returned because the key exists.
  if (!job.running && job.priority > kVisible) {
    queue_.erase({job.priority, job.seq, key});
    job.priority = kVisible;
    queue_.emplace(job.priority, job.seq, key);
  }
  return true;
}

int PreviewService::prepare(const std::vector<FileInfo>& files) {
  int queued = 0;
  for (auto& f : files) {
    // Thumbnails already cached are skipped. The count also includes files whose job already
    // existed, where enqueue only merged into it.
    if (cache_.has(f.id, "thumbnail")) continue;
    enqueue(f, "thumbnail", kPrefetch, nullptr);
    ++queued;
  }
  return queued;
}

void PreviewService::materialize_in_background(const std::vector<FileInfo>& files) {
  for (auto& f : files) enqueue(f, "source", kBackground, nullptr);
}

void PreviewService::work() {
  for (;;) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Stopping wins over a non-empty queue, and the jobs still queued are left for stop to answer.
    if (stopping_) return;
    auto [priority, seq, key] = *queue_.begin();
    queue_.erase(queue_.begin());
    Job& job = jobs_.at(key);
    job.running = true;
    // File and kind are copied so that execute runs without the lock and holds no reference into
    // jobs_.
    FileInfo file = job.file;
    std::string kind = job.kind;
    lock.unlock();

    PreviewOutcome outcome = execute(file, kind);

    lock.lock();
    // Extracting the job under the lock ends it, so a later request with this key starts a new
    // job. Waiters run after unlocking, so a callback may call request again without deadlocking
    // on mutex_.
    auto node = jobs_.extract(key);
    lock.unlock();
    for (auto& done : node.mapped().waiters) done(outcome);
  }
}

Result<void> PreviewService::ensure_source(const FileInfo& file) {
  // The file id hashes to one of 64 mutexes. Two makers of one file therefore never overlap, while
  // different files mostly proceed in parallel. Files that share a slot wait for each other.
  std::lock_guard lock(source_locks_[std::hash<std::string>{}(file.id) % source_locks_.size()]);
  std::error_code ec;
  // A file already on disk counts as made, including one another thread made while this one waited
  // for the lock.
  if (fs::exists(file.recipe.disk_path, ec)) return {};
  if (file.external) return Error{"The source file is missing."};
  auto made = make_picture(file.recipe);
  if (!made) return made;
  auto size = fs::file_size(file.recipe.disk_path, ec);
  // The size goes to the store only when it can be read after making.
  if (!ec) store_.file_materialized(file.id, static_cast<std::int64_t>(size));
  return {};
}

PreviewOutcome PreviewService::execute(const FileInfo& file, const std::string& kind) {
  // The checks run in this order: missing record, source made, original opened beneath the library
  // roots, then the rendition itself.
  if (file.missing) return {Refusal::not_found, "The source file is missing.", {}};
  auto source = ensure_source(file);
  if (!source) return {Refusal::failed, source.error(), {}};
  // The original is read only beneath the library's folders, whatever its path leads to now.
  auto original = files::OriginalRoots::open(file.recipe.disk_path);
  if (!original) return {Refusal::forbidden, original.error(), {}};
  // A "source" job ends once the original exists and opens, and its outcome carries the disk path.
  if (kind == "source") return {std::nullopt, {}, file.recipe.disk_path};
  // The cache path includes the file's generation, so a new generation looks for and renders into
  // a different path.
  fs::path out = cache_.path(file.id, file.generation, kind);
  std::error_code ec;
  if (!fs::exists(out, ec)) {
    auto rendered = render_rendition(original->get(), file.recipe.disk_path.filename().string(),
                                     max_edge(kind), out);
    if (!rendered) return {Refusal::failed, rendered.error(), {}};
  }
  // The kind is recorded in the cache whether it was rendered just now or was already on disk.
  cache_.add(file.id, kind);
  return {std::nullopt, {}, out};
}

}  // namespace zavo::vaultsim
