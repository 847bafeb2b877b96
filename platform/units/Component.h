#pragma once
// An installed component: its description, names, and how to make a unit of
// it. The registry lists the built-in components and those that providers
// (the LV2 catalogue) add. Any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/units/AudioUnit.h"
#include "platform/units/UnitTypes.h"

namespace units {

class Component : public std::enable_shared_from_this<Component> {
 public:
  Component(ComponentDescription description, std::string name, std::string manufacturerName)
      : description_(description), name_(std::move(name)), manufacturerName_(std::move(manufacturerName)) {}
  virtual ~Component() = default;

  const ComponentDescription& description() const { return description_; }
  const std::string& name() const { return name_; }
  const std::string& manufacturerName() const { return manufacturerName_; }
  std::string identity() const { return componentIdentity(description_); }

  // A new, uninitialised unit; null with a status (and a reason when known)
  // when the unit cannot be made. Off the render thread.
  virtual std::unique_ptr<AudioUnit> instantiate(std::int32_t* status, std::string* reason) const = 0;
  // For components flagged kComponentFlagRequiresAsyncInstantiation: makes the
  // unit on a background thread and calls `done` there, once. The component
  // must be held by a shared pointer.
  using InstantiateHandler = std::function<void(std::unique_ptr<AudioUnit> unit, std::int32_t status)>;
  virtual void instantiateAsync(InstantiateHandler done) const;

 private:
  ComponentDescription description_;
  std::string name_;
  std::string manufacturerName_;
};

class ComponentRegistry {
 public:
  // The registry of this run, holding the built-in components.
  static ComponentRegistry& shared();

  // Adds components; a component with the identity of one already held
  // replaces it (a rescanned plug-in).
  void add(std::shared_ptr<const Component> component);
  // Removes every component of `type` whose manufacturer is not the system's
  // (before a rescan of plug-ins).
  void removeNonSystem(FourCC type);
  // All components in the order added.
  std::vector<std::shared_ptr<const Component>> components() const;
  // Matching `pattern` (ComponentDescription::matches), in order.
  std::vector<std::shared_ptr<const Component>> componentsMatching(const ComponentDescription& pattern) const;
  std::shared_ptr<const Component> find(const ComponentDescription& pattern) const;
  std::shared_ptr<const Component> findIdentity(const std::string& identity) const;

  // Told after each change; any thread.
  void setChangeHandler(std::function<void()> handler);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const Component>> components_;
  std::function<void()> changed_;
};

}  // namespace units
