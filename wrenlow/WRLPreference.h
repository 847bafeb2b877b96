#pragma once
// The preference store: values kept in a property list in the Preference
// folder, with defaults from the subclass. Setting a value stores it at once and
// posts a system notification named by the key. Safe from any thread.
// The preference window half lives in the framework's UI library.

#include <mutex>
#include <string>

#include "platform/base/Value.h"

class WRLPreference {
 public:
  virtual ~WRLPreference() = default;

  // Loads "preferences.plist" from the folder: calls wrl_presets for the
  // defaults, then wrl_load_preference.
  void InitializePreference(const std::string& folder);

  // Hooks.
  virtual base::Dict wrl_presets() { return {}; }
  virtual void wrl_load_preference();

  // The stored value, else the default, else null.
  base::Value wrl_get_obj(const std::string& key) const;
  // Stores (a null value removes the key), writes the file at once and posts
  // the notification named by the key. False when the file could not be written
  // (the value still holds for this run, and the notification is still posted).
  bool wrl_set_key_obj(const std::string& key, base::Value value);

  const std::string& path() const { return path_; }

 private:
  mutable std::mutex mutex_;
  std::string path_;
  base::Dict defaults_;
  base::Dict values_;
};
