/*
 * Keeps the process-wide list of components and makes units from them in the background. One mutex
 * guards both the list and the change handler. Changes copy the handler under the lock and call it
 * after release, and lookups hand out shared pointers, so a component found stays alive even if it
 * is then removed or replaced.
 */
#include "platform/units/Component.h"

#include "platform/base/GlobalQueue.h"
#include "platform/units/BuiltInComponents.h"

namespace units {

// shared_from_this() throws std::bad_weak_ptr when no shared pointer owns the component.
void Component::instantiateAsync(InstantiateHandler done) const {
  // The registry may drop the component meanwhile: the task keeps it.
  base::globalQueue(base::Priority::Background).async([self = shared_from_this(), done = std::move(done)] {
    std::int32_t status = status::kNoErr;
    std::string reason;
    auto unit = self->instantiate(&status, &reason);
    // An override of instantiate() may return null without setting a status; `done` must still
    // hear of a failure.
    if (!unit && status == status::kNoErr) status = status::kFailedInitialization;
    done(std::move(unit), status);
  });
}

ComponentRegistry& ComponentRegistry::shared() {
  // Built once, even when several threads come first together, and never deleted, so it stays
  // usable while the process exits.
  static ComponentRegistry* registry = [] {
    auto* r = new ComponentRegistry;
    addBuiltInComponents(*r);
    return r;
  }();
  return *registry;
}

void ComponentRegistry::add(std::shared_ptr<const Component> component) {
  if (!component) return;
  std::function<void()> changed;
  {
    std::lock_guard lock(mutex_);
    const std::string identity = component->identity();
    bool replaced = false;
    // A replacement takes the old entry's place, so the order that find() depends on does not
    // change.
    for (auto& c : components_)
      if (c->identity() == identity) {
        c = component;
        replaced = true;
      }
    if (!replaced) components_.push_back(std::move(component));
    changed = changed_;
  }
  // Called unlocked: the mutex is not recursive, and a handler that reads the registry would
  // otherwise deadlock.
  if (changed) changed();
}

void ComponentRegistry::removeNonSystem(FourCC type) {
  std::function<void()> changed;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(components_, [type](const auto& c) {
      return c->description().type == type && c->description().manufacturer != kManufacturerSystem;
    });
    changed = changed_;
  }
  // The handler is told even when nothing was removed.
  if (changed) changed();
}

std::vector<std::shared_ptr<const Component>> ComponentRegistry::components() const {
  std::lock_guard lock(mutex_);
  return components_;
}

std::vector<std::shared_ptr<const Component>> ComponentRegistry::componentsMatching(
    const ComponentDescription& pattern) const {
  std::vector<std::shared_ptr<const Component>> out;
  std::lock_guard lock(mutex_);
  for (const auto& c : components_)
    if (ComponentDescription::matches(pattern, c->description())) out.push_back(c);
  return out;
}

// With a pattern that fits several components, the earliest added wins; null when none fits.
std::shared_ptr<const Component> ComponentRegistry::find(const ComponentDescription& pattern) const {
  std::lock_guard lock(mutex_);
  for (const auto& c : components_)
    if (ComponentDescription::matches(pattern, c->description())) return c;
  return nullptr;
}

std::shared_ptr<const Component> ComponentRegistry::findIdentity(const std::string& identity) const {
  std::lock_guard lock(mutex_);
  for (const auto& c : components_)
    if (c->identity() == identity) return c;
  return nullptr;
}

void ComponentRegistry::setChangeHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  changed_ = std::move(handler);
}

}  // namespace units
