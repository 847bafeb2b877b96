/*
 * Keeps the values in a dictionary under a mutex and hands its serialised form to the writer. The
 * typed reads go through object(), which copies the entry out, so the conversion runs without the
 * lock. remove() is a set() of null, so both kinds of change take the same path to the file.
 */
#include "platform/base/UserDefaults.h"

#include "platform/base/FileManager.h"
#include "platform/base/Folders.h"
#include "platform/base/Plist.h"

namespace base {

std::string UserDefaults::standardPath() {
  return appendPathComponent(appendPathComponent(configFolder(), "Tolvane"), "defaults.plist");
}

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults(standardPath());
  return defaults;
}

// path_ is declared before writer_, so it is already set when writer_ is built from it.
UserDefaults::UserDefaults(std::string path) : path_(std::move(path)), writer_(path_) { reload(); }

void UserDefaults::reload() {
  std::lock_guard lock(mutex_);
  values_.clear();
  if (!fileExists(path_)) return;
  // A file whose top level is no dictionary leaves the values empty.
  if (auto value = readPlistFile(path_); value && value->dict()) values_ = *value->dict();
}

std::optional<Value> UserDefaults::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::int64_t UserDefaults::integer(const std::string& key) const { return object(key).value_or(Value()).toInt(0); }
double UserDefaults::real(const std::string& key) const { return object(key).value_or(Value()).toReal(0); }
bool UserDefaults::boolean(const std::string& key) const { return object(key).value_or(Value()).toBool(false); }
std::string UserDefaults::string(const std::string& key) const { return object(key).value_or(Value()).toString(); }

void UserDefaults::set(const std::string& key, Value value) {
  std::lock_guard lock(mutex_);
  if (value.isNull()) values_.erase(key);
  else values_.insert_or_assign(key, std::move(value));
  // Still under the lock, so snapshots reach the writer in the order of the changes.
  writer_.write(toXmlPlist(Value(values_)));
}

void UserDefaults::remove(const std::string& key) { set(key, Value()); }

bool UserDefaults::synchronize() { return writer_.flush(); }

}  // namespace base
