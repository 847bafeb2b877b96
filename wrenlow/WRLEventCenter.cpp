#include "wrenlow/WRLEventCenter.h"

#include <algorithm>

#include "platform/base/MainQueue.h"

std::shared_ptr<WRLEventCenter> WRLEventCenter::WLNotificationCenter(const std::string& name) {
  return std::make_shared<WRLEventCenter>(name);
}

void WRLEventCenter::add(std::shared_ptr<const void> listener, std::vector<std::string> keys, Callback callback) {
  std::lock_guard lock(mutex_);
  registrations_.push_back(
      Registration{listener.get(), listener, std::move(keys), std::make_shared<Entry>(std::move(callback))});
}

void WRLEventCenter::wl_raise_event_key_value(const void* sender, const std::string& key, std::any value) {
  // Snapshot under the lock, call outside it: callbacks may listen, remove or raise.
  std::vector<std::pair<std::shared_ptr<const void>, std::shared_ptr<Entry>>> targets;
  std::vector<Registration> gone;  // released outside the lock: a callback may own what uses the center
  {
    std::lock_guard lock(mutex_);
    auto it = std::stable_partition(registrations_.begin(), registrations_.end(),
                                    [](const Registration& r) { return !r.listener.expired(); });
    std::move(it, registrations_.end(), std::back_inserter(gone));
    registrations_.erase(it, registrations_.end());
    for (const auto& r : registrations_) {
      if (std::find(r.keys.begin(), r.keys.end(), key) == r.keys.end()) continue;
      if (auto alive = r.listener.lock()) targets.emplace_back(std::move(alive), r.entry);
    }
  }
  if (!targets.empty()) {
    const WRLEvent event(sender, key, std::move(value));
    for (const auto& [listener, entry] : targets) {
      if (!entry->removed.load(std::memory_order_acquire)) entry->callback(event);
    }
  }
  // Its owner may have dropped a listener meanwhile, and the raising thread
  // may be the MIDI receive thread or the take player's: off the main thread,
  // the last references (listeners and callbacks) are dropped on the main queue.
  if ((!targets.empty() || !gone.empty()) && !base::MainQueue::isMainThread())
    base::MainQueue::shared().async([targets = std::move(targets), gone = std::move(gone)] {});
}

void WRLEventCenter::wl_remove_listener(const void* listener) {
  std::vector<Registration> removed;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = std::stable_partition(registrations_.begin(), registrations_.end(),
                                  [&](const Registration& r) { return r.identity != listener; });
  for (auto r = it; r != registrations_.end(); ++r) r->entry->removed.store(true, std::memory_order_release);
  std::move(it, registrations_.end(), std::back_inserter(removed));
  registrations_.erase(it, registrations_.end());
}

std::size_t WRLEventCenter::listenerCount(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(registrations_.begin(), registrations_.end(), [&](const Registration& r) {
    return !r.listener.expired() && std::find(r.keys.begin(), r.keys.end(), key) != r.keys.end();
  }));
}
