#pragma once
// User defaults: typed values in a property list under $XDG_CONFIG_HOME/Tolvane,
// written through to disk at every change. Safe from any thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Value.h"

namespace base {

class UserDefaults {
 public:
  // The application's defaults, in $XDG_CONFIG_HOME/Tolvane/defaults.plist.
  // The file is read when first used.
  static UserDefaults& standard();
  static std::string standardPath();

  // Defaults kept in the given file; a missing or unreadable file starts empty.
  explicit UserDefaults(std::string path);

  std::optional<Value> object(const std::string& key) const;
  std::int64_t integer(const std::string& key) const;  // 0 when absent
  double real(const std::string& key) const;           // 0 when absent
  bool boolean(const std::string& key) const;          // false when absent
  std::string string(const std::string& key) const;    // "" when absent

  // Stores and writes the file at once; false when the file could not be written
  // (the value is still kept for this run).
  bool set(const std::string& key, Value value);
  bool remove(const std::string& key);
  // Writes the file when an earlier write failed; every change is written at once,
  // so otherwise there is nothing to do.
  bool synchronize();

  // Reads the file again, dropping what this run changed without writing.
  void reload();

  const std::string& path() const { return path_; }

 private:
  bool writeLocked();

  std::string path_;
  mutable std::mutex mutex_;
  Dict values_;
  bool unwritten_ = false;
};

}  // namespace base
