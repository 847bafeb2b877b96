#pragma once
// Named event centers. An event is a sender, a key and an optional value.
//
// Raising runs the callbacks of that key at once, on the raising thread, before
// the raise returns. Listeners are held weakly: a listener that is gone (even if
// destroyed on another thread) is never called, and one being called stays alive
// until its callback returns. A listener removed while a raise is under way (by
// an earlier callback of that raise, say) is not called by it afterwards. A
// raise off the main thread never drops a listener's last reference: that
// happens on the main queue. Safe from any thread.

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class WRLEvent {
 public:
  WRLEvent(const void* sender, std::string key, std::any value)
      : sender_(sender), key_(std::move(key)), value_(std::move(value)) {}

  const void* sender() const { return sender_; }
  const std::string& key() const { return key_; }
  const std::any& wl_bag() const { return value_; }
  // The value as T, or null when it holds something else (or nothing).
  template <class T>
  const T* wl_bag_as() const {
    return std::any_cast<T>(&value_);
  }

 private:
  const void* sender_;
  std::string key_;
  std::any value_;
};

class WRLEventCenter {
 public:
  using Callback = std::function<void(const WRLEvent&)>;

  // A new center at every call: two centers of one name are separate.
  static std::shared_ptr<WRLEventCenter> WLNotificationCenter(const std::string& name);

  explicit WRLEventCenter(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  void wl_raise_event_key_value(const void* sender, const std::string& key, std::any value = {});

  template <class T>
  void wl_listen_event_key_block(const std::shared_ptr<T>& listener, const std::string& key, Callback callback) {
    add(std::static_pointer_cast<const void>(std::shared_ptr<const T>(listener)), {key}, std::move(callback));
  }
  template <class T>
  void wl_listen_events_keys_block(const std::shared_ptr<T>& listener, const std::vector<std::string>& keys,
                                   Callback callback) {
    add(std::static_pointer_cast<const void>(std::shared_ptr<const T>(listener)), keys, std::move(callback));
  }

  // Removes every registration of the listener on this center.
  void wl_remove_listener(const void* listener);

  // Number of live registrations for the key (tests and diagnostics).
  std::size_t listenerCount(const std::string& key) const;

 private:
  struct Entry {
    explicit Entry(Callback c) : callback(std::move(c)) {}
    Callback callback;
    std::atomic<bool> removed{false};  // read by raises that took it before the removal
  };
  struct Registration {
    const void* identity;
    std::weak_ptr<const void> listener;
    std::vector<std::string> keys;
    std::shared_ptr<Entry> entry;
  };
  void add(std::shared_ptr<const void> listener, std::vector<std::string> keys, Callback callback);

  std::string name_;
  mutable std::mutex mutex_;
  std::vector<Registration> registrations_;
};
