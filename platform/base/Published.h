#pragma once
// A value that a real-time thread (the MIDI receive thread) reads without
// locks while other threads replace it whole, and whose replacement returns
// only once no reader still uses the old value: a listener removed through it
// is never called afterwards.
//
// Thread rules:
// - read() from any thread: it claims one of a few reader slots with one
//   compare-and-swap and loads the value; it never locks, allocates or frees.
//   Keep the Reading only as long as the value is used.
// - publish() from any thread: the value is swapped in at once; the call waits
//   for the readings that began before it (not for later ones), then frees the
//   old value on the calling thread. A thread that publishes from inside its
//   own reading of the same value does not wait: the old value is kept and
//   freed by a later publish or by the destructor.
// - Destroy it only once no thread reads it.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace base {

namespace published_detail {
// The values this thread is reading now (nested readings of several values).
struct ThreadReadings {
  std::array<const void*, 8> owners{};
  std::size_t depth = 0;
  bool contains(const void* owner) const {
    return std::find(owners.begin(), owners.begin() + static_cast<std::ptrdiff_t>(std::min(depth, owners.size())),
                     owner) != owners.begin() + static_cast<std::ptrdiff_t>(std::min(depth, owners.size()));
  }
};
inline thread_local ThreadReadings readings;
}  // namespace published_detail

template <typename T>
class Published {
 public:
  class Reading {
   public:
    Reading(Reading&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), slot_(other.slot_), value_(other.value_) {}
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    Reading& operator=(Reading&&) = delete;
    ~Reading() {
      if (owner_) owner_->leave(slot_);
    }
    const T* get() const { return value_; }
    const T* operator->() const { return value_; }
    const T& operator*() const { return *value_; }
    explicit operator bool() const { return value_ != nullptr; }

   private:
    friend class Published;
    Reading(const Published* owner, std::size_t slot, const T* value) : owner_(owner), slot_(slot), value_(value) {}
    const Published* owner_;
    std::size_t slot_;
    const T* value_;
  };

  Published() = default;
  explicit Published(std::unique_ptr<const T> value) : current_(value.release()) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;
  ~Published() {
    delete current_.load();
    for (const auto& r : retired_) delete r.old;
  }

  // Any thread. Null inside when nothing was published yet.
  Reading read() const {
    const std::uint64_t generation = generation_.load();
    for (std::size_t i = 0;; i = (i + 1) % kSlots) {
      std::uint64_t idle = 0;
      // The slot holds the generation the reading began in, plus one (0: idle).
      if (slots_[i].compare_exchange_strong(idle, generation + 1)) {
        auto& mine = published_detail::readings;
        if (mine.depth < mine.owners.size()) mine.owners[mine.depth] = this;
        ++mine.depth;
        return Reading(this, i, current_.load());
      }
      if (i == kSlots - 1) std::this_thread::yield();  // more readers than slots: wait for one to leave
    }
  }

  // What a swap replaced, for retire().
  struct Replaced {
    const T* old = nullptr;
    std::uint64_t generation = 0;
  };

  // Any thread; see the rules above.
  void publish(std::unique_ptr<const T> value) { retire(swap(std::move(value))); }

  // publish() in two steps, so that the swap can happen under the caller's
  // lock (swaps keep their order) and the wait outside it (a reader may need
  // that lock). Any thread.
  Replaced swap(std::unique_ptr<const T> value) {
    const T* old = current_.exchange(value.release());
    // A reading that may hold `old` began before this increment.
    return {old, generation_.fetch_add(1) + 1};
  }
  void retire(Replaced replaced) {
    if (published_detail::readings.contains(this)) {
      std::lock_guard lock(retiredMutex_);
      retired_.push_back(replaced);
      return;
    }
    for (auto& slot : slots_)
      for (std::uint64_t v = slot.load(); v != 0 && v - 1 < replaced.generation; v = slot.load())
        std::this_thread::yield();
    delete replaced.old;
    std::vector<const T*> freed;
    {
      std::lock_guard lock(retiredMutex_);
      for (auto it = retired_.begin(); it != retired_.end();) {
        if (it->generation <= replaced.generation) {
          freed.push_back(it->old);
          it = retired_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const T* f : freed) delete f;
  }

 private:
  static constexpr std::size_t kSlots = 16;

  void leave(std::size_t slot) const {
    auto& mine = published_detail::readings;
    --mine.depth;
    slots_[slot].store(0);
  }

  std::atomic<const T*> current_{nullptr};
  std::atomic<std::uint64_t> generation_{0};
  mutable std::array<std::atomic<std::uint64_t>, kSlots> slots_{};
  // Publishers only; readers never take it.
  std::mutex retiredMutex_;
  std::vector<Replaced> retired_;
};

}  // namespace base
