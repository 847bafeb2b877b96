/*
 * Keeps preferences in memory, with stored values taking precedence over preset defaults, and
 * saves only the stored ones to a property list. Each set changes values_, hands the writer the
 * whole store and posts the key. Values set before InitializePreference are not written, and the
 * load at its end clears them.
 */
#include "wrenlow/WRLPreference.h"

#include "platform/base/FileManager.h"
#include "platform/base/Folders.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Plist.h"
#include "wrenlow/WRLLog.h"

void WRLPreference::InitializePreference(const std::string& folder) {
  {
    std::lock_guard lock(mutex_);
    path_ = base::appendPathComponent(folder, "preferences.plist");
    base::DeferredFileWriter::Options options;
    // The folder is made at start-up; a store whose folder went is not written.
    options.createFolder = false;
    // The path is copied in, so a late failure report needs neither this object nor its lock.
    options.failed = [path = path_](const std::string& error) {
      WRLLog::shared().Log_varlog(2, "cannot write preferences %s: %s", path.c_str(), error.c_str());
    };
    writer_ = std::make_unique<base::DeferredFileWriter>(path_, std::move(options));
  }
  base::Dict defaults = wrl_presets();
  {
    std::lock_guard lock(mutex_);
    defaults_ = std::move(defaults);
  }
  wrl_load_preference();
}

void WRLPreference::wrl_load_preference() {
  std::lock_guard lock(mutex_);
  values_.clear();
  if (!base::fileExists(path_)) return;
  std::string error;
  auto stored = base::readPlistFile(path_, &error);
  if (stored && stored->dict()) {
    values_ = *stored->dict();
  } else {
    // A damaged store falls back to the defaults; the next set rewrites it whole.
    WRLLog::shared().Log_varlog(2, "cannot read preferences %s: %s", path_.c_str(),
                                stored ? "it holds no dictionary" : error.c_str());
  }
}

base::Value WRLPreference::wrl_get_obj(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
  return {};
}

void WRLPreference::wrl_set_key_obj(const std::string& key, base::Value value) {
  {
    std::lock_guard lock(mutex_);
    // Erasing brings the default back: with default 5 and stored 8, setting null makes the next
    // get return 5.
    if (value.isNull()) values_.erase(key);
    else values_.insert_or_assign(key, std::move(value));
    if (writer_) writer_->write(base::toXmlPlist(base::Value(values_)));
  }
  // Posted after the lock is released, so an observer can read the new value at once.
  base::NotificationCenter::defaultCenter().post(key);
}

bool WRLPreference::wrl_synchronize() {
  std::unique_lock lock(mutex_);
  base::DeferredFileWriter* writer = writer_.get();
  // Gets and sets need not wait for the flush. Without a writer the result is true.
  lock.unlock();
  return !writer || writer->flush();
}
