#pragma once
// The views' one way of following the account service: the service announces
// a change before it stores the value, so the view's callback runs on a later
// turn of the main queue, once the change is in place. Several announcements in
// one turn give one callback. Dropping the observation stops the callbacks,
// also one already queued. Main thread only.

#include <functional>
#include <memory>

class AmbrelAccount;

class AmbrelObservation {
 public:
  AmbrelObservation() = default;
  AmbrelObservation(AmbrelAccount& account, std::function<void()> changed);
  ~AmbrelObservation();
  AmbrelObservation(AmbrelObservation&& other) noexcept;
  AmbrelObservation& operator=(AmbrelObservation&& other) noexcept;
  AmbrelObservation(const AmbrelObservation&) = delete;
  AmbrelObservation& operator=(const AmbrelObservation&) = delete;

  bool active() const { return state_ != nullptr; }
  void cancel();

 private:
  struct State;
  std::shared_ptr<State> state_;
};
