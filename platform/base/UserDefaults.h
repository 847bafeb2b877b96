#pragma once
// User defaults: typed values in a property list under $XDG_CONFIG_HOME/Tolvane.
// A change is serialised at once and written on the disk queue, a burst of
// changes in one write. Safe from any thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/DeferredFileWriter.h"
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

  // Stores the value; the file follows on the disk queue.
  void set(const std::string& key, Value value);
  void remove(const std::string& key);
  // Returns once every change is on disk, writing again when a write failed;
  // false when the file cannot be written (the values are kept for this run).
  bool synchronize();
  // How many times the file was written.
  std::size_t writes() const { return writer_.writes(); }

  // Reads the file again, dropping what this run changed without writing.
  void reload();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  mutable std::mutex mutex_;
  Dict values_;
  DeferredFileWriter writer_;
};

}  // namespace base
