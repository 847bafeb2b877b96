/*
 * Moves records to and from property lists by walking the schema that wl_schema returns: a class
 * only describes its properties, and their get and set functions do the conversion. File errors
 * are logged here and come back as false or null.
 */
#include "wrenlow/WRLObject.h"

#include "platform/base/Plist.h"
#include "wrenlow/WRLLog.h"

WRLSchema& WRLSchema::wl_addProperties(std::vector<WRLProperty> properties) {
  for (auto& p : properties) properties_.push_back(std::move(p));
  return *this;
}

const WRLSchema& WRLObject::wl_schema() const {
  static const WRLSchema empty;
  return empty;
}

base::Value WRLObject::wl_toPlist() const {
  base::Dict out;
  for (const auto& p : wl_schema().properties()) {
    base::Value v = p.get(*this);
    // A null value leaves no key, and loading skips absent keys, so such a property keeps its
    // initial value.
    if (!v.isNull()) out.insert_or_assign(p.name, std::move(v));
  }
  return base::Value(std::move(out));
}

bool WRLObject::wl_fromPlist(const base::Value& value) {
  const base::Dict* dict = value.dict();
  if (!dict) return false;
  for (const auto& p : wl_schema().properties()) {
    auto it = dict->find(p.name);
    if (it == dict->end()) continue;
    if (!p.set(*this, it->second)) {
      WRLLog::shared().Log_varlog(4, "ignored stored %s of the wrong type", p.name.c_str());
    }
  }
  // Runs even when some values were missing or refused, so an override can't count on every
  // property having been set.
  wl_didLoad();
  return true;
}

bool WRLObject::wl_writePlistPath(const std::string& path) const {
  std::string error;
  if (base::writePlistFile(path, wl_toPlist(), &error)) return true;
  WRLLog::shared().Log_varlog(2, "cannot write %s: %s", path.c_str(), error.c_str());
  return false;
}

std::unique_ptr<base::Value> WRLObject::readRecordFile(const std::string& path) {
  std::string error;
  auto value = base::readPlistFile(path, &error);
  if (!value) {
    WRLLog::shared().Log_varlog(2, "cannot read %s: %s", path.c_str(), error.c_str());
    return nullptr;
  }
  if (!value->isDict()) {
    WRLLog::shared().Log_varlog(2, "cannot read %s: it holds no record", path.c_str());
    return nullptr;
  }
  return std::make_unique<base::Value>(std::move(*value));
}
