#pragma once
// The system notification center: named notifications with an object and user
// info, delivered to observers on the posting thread or on a queue of their choice.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Queue.h"

namespace base {

struct Notification {
  std::string name;
  std::any object;
  std::map<std::string, std::any> userInfo;
};

class NotificationCenter {
 public:
  using Token = std::uint64_t;
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // Delivers to every observer of the name (and to those observing every name).
  // Observers without a queue run on the posting thread before post returns.
  void post(const std::string& name, std::any object = {}, std::map<std::string, std::any> userInfo = {});

  // An empty name observes every notification. With a queue, delivery is
  // asynchronous on that queue; a delivery still queued when the observer is
  // removed is dropped. Any thread.
  Token addObserver(const std::string& name, Queue* queue, Handler handler);

  // Any thread. Once it returns the handler is not running on any other thread
  // and is never called again, and the handler has been released on this
  // thread. From inside the observer's own handler it returns at once (the
  // handler is released when it returns). Do not remove an observer while
  // holding something its handler waits for.
  void removeObserver(Token token);

 private:
  struct Delivery;
  struct Observer {
    Token token;
    std::string name;
    Queue* queue;
    std::shared_ptr<Delivery> delivery;
  };
  static void deliver(const std::weak_ptr<Delivery>& delivery, const Notification& note);

  std::mutex mutex_;
  std::vector<Observer> observers_;
  Token next_ = 1;
};

}  // namespace base
