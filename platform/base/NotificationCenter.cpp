#include "platform/base/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace base {

// One observer's handler and the calls of it in flight, so that a removal can
// wait for them.
struct NotificationCenter::Delivery {
  explicit Delivery(Handler h) : handler(std::move(h)) {}
  std::mutex mutex;
  std::condition_variable idle;
  bool removed = false;
  std::vector<std::thread::id> running;  // one entry per call in flight (calls may nest)
  Handler handler;
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter;  // outlives static teardown
  return *center;
}

void NotificationCenter::deliver(const std::weak_ptr<Delivery>& weak, const Notification& note) {
  const auto delivery = weak.lock();
  if (!delivery) return;
  const auto self = std::this_thread::get_id();
  {
    std::lock_guard lock(delivery->mutex);
    // Removed meanwhile, even by an earlier handler of this post: not called.
    if (delivery->removed) return;
    delivery->running.push_back(self);
  }
  struct Leave {
    Delivery& d;
    std::thread::id self;
    ~Leave() {
      std::lock_guard lock(d.mutex);
      d.running.erase(std::find(d.running.begin(), d.running.end(), self));
      d.idle.notify_all();
    }
  } leave{*delivery, self};
  delivery->handler(note);
}

void NotificationCenter::post(const std::string& name, std::any object, std::map<std::string, std::any> userInfo) {
  auto note = std::make_shared<Notification>(Notification{name, std::move(object), std::move(userInfo)});
  std::vector<std::pair<Queue*, std::weak_ptr<Delivery>>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& o : observers_) {
      if (o.name.empty() || o.name == name) targets.emplace_back(o.queue, o.delivery);
    }
  }
  for (const auto& [queue, weak] : targets) {
    if (queue != nullptr) {
      queue->async([weak = weak, note] { deliver(weak, *note); });
    } else {
      deliver(weak, *note);
    }
  }
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Queue* queue, Handler handler) {
  std::lock_guard lock(mutex_);
  const Token token = next_++;
  observers_.push_back(Observer{token, name, queue, std::make_shared<Delivery>(std::move(handler))});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::shared_ptr<Delivery> delivery;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(), [&](const Observer& o) { return o.token == token; });
    if (it == observers_.end()) return;
    delivery = std::move(it->delivery);
    observers_.erase(it);
  }
  Handler released;  // destroyed here, outside every lock
  const auto self = std::this_thread::get_id();
  std::unique_lock lock(delivery->mutex);
  delivery->removed = true;
  // Calls on this thread (the handler removing itself, or a nested post) are
  // below us on the stack: waiting for them would never end.
  delivery->idle.wait(lock, [&] {
    return std::all_of(delivery->running.begin(), delivery->running.end(), [&](auto id) { return id == self; });
  });
  if (delivery->running.empty()) released = std::move(delivery->handler);
}

}  // namespace base
