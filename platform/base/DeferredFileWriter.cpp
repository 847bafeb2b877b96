/*
 * Saves a file's latest contents in the background, merging writes that come close together. write
 * keeps only the newest bytes and queues at most one task, which settles on the disk queue and
 * then replaces the file. The writer, its queued task and a process-wide set share one state,
 * guarded by its mutex. flush cuts the settling short, waits, and retries a failed write once;
 * flushAll hurries every registered writer without a retry.
 */
#include "platform/base/DeferredFileWriter.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>

#include "platform/base/DiskQueue.h"
#include "platform/base/FileManager.h"

namespace base {

struct DeferredFileWriter::State {
  std::string path;
  Options options;

  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> pending;  // asked for, not yet taken by a write
  std::string last;                    // the latest bytes taken, for a retry
  bool queued = false;                 // a write task waits on the disk queue
  bool writing = false;
  bool hurry = false;                  // a flush waits: no settling
  bool lastFailed = false;
  std::string lastError;
  std::size_t writes = 0;

  // On the disk queue: settles, then writes the latest bytes.
  void run() {
    std::unique_lock lock(mutex);
    // Waiting releases the mutex, so write can still replace the pending bytes until the settling
    // ends.
    changed.wait_for(lock, options.settle, [&] { return hurry; });
    // Cleared under the same lock that takes the bytes: a later write then queues a task of its
    // own.
    queued = false;
    if (!pending) return;
    std::string bytes = std::move(*pending);
    pending.reset();
    writing = true;
    // The disk is slow, so write must not wait for it; `writing` keeps a flush waiting meanwhile.
    lock.unlock();
    std::string error;
    const bool written = writeNow(bytes, &error);
    lock.lock();
    writing = false;
    last = std::move(bytes);
    lastFailed = !written;
    lastError = error;
    ++writes;
    changed.notify_all();
    lock.unlock();
    // Called unlocked, since a handler that calls write would otherwise deadlock on this mutex.
    if (!written && options.failed) options.failed(error);
  }

  bool writeNow(const std::string& bytes, std::string* error) {
    const auto slash = path.rfind('/');
    // For "a/b.txt" this creates "a"; "/b.txt" has its slash at 0 and needs no folder.
    if (options.createFolder && slash != std::string::npos && slash > 0 && !createDirectory(path.substr(0, slash), true, error)) return false;
    return writeFileAtomically(path, bytes, error);
  }
};

namespace {
std::mutex gWritersMutex;
std::set<std::shared_ptr<void>>& writers() {
  static auto* all = new std::set<std::shared_ptr<void>>;  // lives for the whole run
  return *all;
}
}  // namespace

DeferredFileWriter::DeferredFileWriter(std::string path, Options options) : state_(std::make_shared<State>()) {
  state_->path = std::move(path);
  state_->options = std::move(options);
  std::lock_guard lock(gWritersMutex);
  writers().insert(state_);
}

DeferredFileWriter::~DeferredFileWriter() {
  flush();
  std::lock_guard lock(gWritersMutex);
  writers().erase(state_);
}

void DeferredFileWriter::write(std::string bytes) {
  std::lock_guard lock(state_->mutex);
  state_->pending = std::move(bytes);
  state_->hurry = false;
  if (state_->queued) return;
  state_->queued = true;
  // The task holds its own reference, so the state lives until it has run.
  diskQueue().async([state = state_] { state->run(); });
}

bool DeferredFileWriter::flush(std::string* error) {
  State& s = *state_;
  if (diskQueue().isCurrent()) {
    // A task on the disk queue cannot wait for the queue.
    std::lock_guard lock(s.mutex);
    return !s.lastFailed;
  }
  {
    std::unique_lock lock(s.mutex);
    s.hurry = true;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return !s.queued && !s.writing && !s.pending; });
    if (!s.lastFailed) return true;
  }
  // The last write failed: once more, now.
  bool written = false;
  std::string why;
  diskQueue().sync([&] {
    std::string bytes;
    {
      std::lock_guard lock(s.mutex);
      // Another write may have succeeded since the wait ended, which leaves nothing to retry.
      if (!s.lastFailed) {
        written = true;
        return;
      }
      bytes = s.last;
    }
    written = s.writeNow(bytes, &why);
    std::lock_guard lock(s.mutex);
    s.lastFailed = !written;
    s.lastError = why;
    ++s.writes;
  });
  if (!written && error) *error = why;
  return written;
}

std::size_t DeferredFileWriter::writes() const {
  std::lock_guard lock(state_->mutex);
  return state_->writes;
}

void DeferredFileWriter::flushAll() {
  std::vector<std::shared_ptr<State>> all;
  {
    std::lock_guard lock(gWritersMutex);
    // Copied, so that no registry lock is held during the waits and each state outlives its
    // writer.
    for (const auto& w : writers()) all.push_back(std::static_pointer_cast<State>(w));
  }
  for (const auto& state : all) {
    std::unique_lock lock(state->mutex);
    state->hurry = true;
    state->changed.notify_all();
    if (!diskQueue().isCurrent())
      state->changed.wait(lock, [&] { return !state->queued && !state->writing && !state->pending; });
  }
}

}  // namespace base
