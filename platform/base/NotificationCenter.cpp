#include "platform/base/NotificationCenter.h"

#include <algorithm>

namespace base {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter;  // outlives static teardown
  return *center;
}

void NotificationCenter::post(const std::string& name, std::any object, std::map<std::string, std::any> userInfo) {
  auto note = std::make_shared<Notification>(Notification{name, std::move(object), std::move(userInfo)});
  // Held weakly from here on: an observer removed meanwhile, even by an earlier
  // handler of this post, is not called.
  std::vector<std::pair<Queue*, std::weak_ptr<Handler>>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& o : observers_) {
      if (o.name.empty() || o.name == name) targets.emplace_back(o.queue, o.handler);
    }
  }
  for (const auto& target : targets) {
    const std::weak_ptr<Handler>& weak = target.second;
    if (Queue* queue = target.first) {
      queue->async([weak, note] {
        if (auto h = weak.lock()) (*h)(*note);
      });
    } else if (auto h = weak.lock()) {
      (*h)(*note);
    }
  }
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Queue* queue, Handler handler) {
  std::lock_guard lock(mutex_);
  const Token token = next_++;
  observers_.push_back(Observer{token, name, queue, std::make_shared<Handler>(std::move(handler))});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::shared_ptr<Handler> released;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(), [&](const Observer& o) { return o.token == token; });
    if (it == observers_.end()) return;
    released = std::move(it->handler);
    observers_.erase(it);
  }
}

}  // namespace base
