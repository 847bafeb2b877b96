#pragma once
// The preference store: values kept in a property list in the Preference
// folder, with defaults from the subclass. Setting a value stores it at once and
// posts a system notification named by the key. Safe from any thread.
// The preference window half lives in the framework's UI library.

#include <memory>
#include <mutex>
#include <string>

#include "platform/base/DeferredFileWriter.h"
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
  // Stores (a null value removes the key) and posts the notification named by
  // the key; the file follows on the disk queue, a burst of changes in one write.
  void wrl_set_key_obj(const std::string& key, base::Value value);
  // Returns once every change is on disk; false when the file cannot be
  // written (the values still hold for this run).
  bool wrl_synchronize();

  const std::string& path() const { return path_; }

 private:
  mutable std::mutex mutex_;
  std::string path_;
  base::Dict defaults_;
  base::Dict values_;
  std::unique_ptr<base::DeferredFileWriter> writer_;
};
