/*
 * Bridges the account's announcements, which come before a change, to a callback that runs after
 * it: the observer only queues a block on the main queue, and that block makes the call. Observer
 * and block both hold the state weakly.
 */
#include "AmbrelAccount/views/AmbrelObservation.h"

#include "AmbrelAccount/AmbrelAccount.h"
#include "platform/base/MainQueue.h"

struct AmbrelObservation::State {
  AmbrelAccount* account = nullptr;
  AmbrelAccount::ObserverToken token = 0;
  std::function<void()> changed;
  bool queued = false;
};

AmbrelObservation::AmbrelObservation(AmbrelAccount& account, std::function<void()> changed)
    : state_(std::make_shared<State>()) {
  state_->account = &account;
  state_->changed = std::move(changed);
  std::weak_ptr<State> weak = state_;
  state_->token = account.addWillChangeObserver([weak](AmbrelAccount::Property) {
    auto state = weak.lock();
    if (!state || state->queued) return;
    state->queued = true;
    base::MainQueue::shared().async([weak] {
      auto state = weak.lock();
      if (!state) return;
      // Cleared before the callback runs, so a change announced from inside it queues a further
      // call.
      state->queued = false;
      // The callback may drop this observation; keep the state until it returns.
      auto changed = state->changed;
      // Called through the copy because cancel() empties state->changed, which would destroy the
      // function while it runs.
      if (changed) changed();
    });
  });
}

AmbrelObservation::~AmbrelObservation() { cancel(); }

AmbrelObservation::AmbrelObservation(AmbrelObservation&& other) noexcept : state_(std::move(other.state_)) {}

AmbrelObservation& AmbrelObservation::operator=(AmbrelObservation&& other) noexcept {
  if (this != &other) {
    // State does not unregister itself, so the old token is removed before it is overwritten.
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

void AmbrelObservation::cancel() {
  if (!state_) return;
  state_->account->removeWillChangeObserver(state_->token);
  state_->changed = nullptr;
  state_.reset();
}
