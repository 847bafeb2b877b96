/*
 * Keeps a map from action names to handlers, and a shared token whose one strong reference dies
 * with the object, so that weak holders learn it is gone.
 */
#include "platform/app/Responder.h"

namespace app {

Responder::Responder() : alive_(std::make_shared<int>(0)) {}
Responder::~Responder() = default;

void Responder::addAction(const std::string& action, Action handler) { actions_[action] = std::move(handler); }

void Responder::removeAction(const std::string& action) { actions_.erase(action); }

bool Responder::respondsToAction(const std::string& action) const { return actions_.count(action) != 0; }

bool Responder::performAction(const std::string& action, MenuItem* sender) {
  auto it = actions_.find(action);
  if (it == actions_.end()) return false;
  // A copy: the handler may replace or remove itself.
  Action handler = it->second;
  // An empty handler still counts as known: nothing runs, yet the answer is true.
  if (handler) handler(sender);
  return true;
}

}  // namespace app
