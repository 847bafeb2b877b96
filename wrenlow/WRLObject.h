#pragma once
// Schema persistence: a record lists its stored properties in a class-level
// schema and round-trips them through a property-list dictionary.
//
// Integers stay integers and reals stay reals. Nested records and lists of
// records are made from the class the schema names, never from anything in the
// file. A property whose stored value is missing or of the wrong type keeps the
// value the record was made with. `guid` is identity, not stored.

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/base/Value.h"

class WRLObject;

struct WRLProperty {
  std::string name;
  std::function<base::Value(const WRLObject&)> get;
  // Returns false (and leaves the property as it was) when the value does not fit.
  std::function<bool(WRLObject&, const base::Value&)> set;
};

class WRLSchema {
 public:
  WRLSchema& wl_addProperties(std::vector<WRLProperty> properties);
  const std::vector<WRLProperty>& properties() const { return properties_; }

 private:
  std::vector<WRLProperty> properties_;
};

class WRLObject {
 public:
  virtual ~WRLObject() = default;

  // The class's stored properties. The default schema is empty.
  virtual const WRLSchema& wl_schema() const;

  const std::string& guid() const { return guid_; }
  void setGuid(std::string guid) { guid_ = std::move(guid); }

  base::Value wl_toPlist() const;
  // Sets every schema property present with a fitting value, then calls
  // wl_didLoad. Returns false only when `value` is no dictionary.
  bool wl_fromPlist(const base::Value& value);

  // Atomic write (temporary file, rename). Logs and returns false on failure.
  bool wl_writePlistPath(const std::string& path) const;

  // A record of class T read from the file, or null (with a log line) when the
  // file is missing, damaged or holds no dictionary.
  template <class T>
  static std::shared_ptr<T> WL_FromPlistPath(const std::string& path) {
    static_assert(std::is_base_of_v<WRLObject, T>);
    auto dict = readRecordFile(path);
    if (!dict) return nullptr;
    auto record = std::make_shared<T>();
    record->wl_fromPlist(*dict);
    return record;
  }

 protected:
  // Called after loading, so a record can clamp or default what it read.
  virtual void wl_didLoad() {}

 private:
  static std::unique_ptr<base::Value> readRecordFile(const std::string& path);
  std::string guid_;
};

// Property makers for schemas. `T` is the record class; the member is one of its fields.
namespace wrl {

template <class T, class F>
WRLProperty number(std::string name, F T::*member) {
  static_assert(std::is_arithmetic_v<F> && !std::is_same_v<F, bool>);
  return {std::move(name),
          [member](const WRLObject& o) -> base::Value {
            const F v = static_cast<const T&>(o).*member;
            if constexpr (std::is_integral_v<F>) return base::Value(static_cast<long long>(v));
            else return base::Value(static_cast<double>(v));
          },
          [member](WRLObject& o, const base::Value& v) {
            if (!v.isNumber()) return false;
            if constexpr (std::is_integral_v<F>) {
              if (v.isReal()) {
                // F holds the truncated real when it lies in [lowest, max + 1); both
                // ends are exact as doubles (max + 1 is a power of two), max is not.
                const double d = std::trunc(v.toReal());
                constexpr double kEnd = 2.0 * static_cast<double>(std::numeric_limits<F>::max() / 2 + 1);
                if (!std::isfinite(d) || d < static_cast<double>(std::numeric_limits<F>::lowest()) || d >= kEnd)
                  return false;
                static_cast<T&>(o).*member = static_cast<F>(d);
                return true;
              } else {
                const long long i = v.toInt();
                if constexpr (std::is_unsigned_v<F>) {
                  if (i < 0 || static_cast<unsigned long long>(i) > std::numeric_limits<F>::max()) return false;
                } else {
                  if (i < static_cast<long long>(std::numeric_limits<F>::lowest()) ||
                      i > static_cast<long long>(std::numeric_limits<F>::max()))
                    return false;
                }
              }
              static_cast<T&>(o).*member = static_cast<F>(v.toInt());
            } else {
              const double d = v.toReal();
              // A finite double beyond a float's range has no float value.
              if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<F>::max())) return false;
              static_cast<T&>(o).*member = static_cast<F>(d);
            }
            return true;
          }};
}

template <class T>
WRLProperty boolean(std::string name, bool T::*member) {
  return {std::move(name), [member](const WRLObject& o) { return base::Value(static_cast<const T&>(o).*member); },
          [member](WRLObject& o, const base::Value& v) {
            if (!v.isBool() && !v.isInteger()) return false;
            static_cast<T&>(o).*member = v.toBool();
            return true;
          }};
}

template <class T>
WRLProperty text(std::string name, std::string T::*member) {
  return {std::move(name), [member](const WRLObject& o) { return base::Value(static_cast<const T&>(o).*member); },
          [member](WRLObject& o, const base::Value& v) {
            if (!v.isString()) return false;
            static_cast<T&>(o).*member = *v.string();
            return true;
          }};
}

// A raw property-list value (array, dictionary, data): stored as it stands.
template <class T>
WRLProperty value(std::string name, base::Value T::*member) {
  return {std::move(name), [member](const WRLObject& o) { return static_cast<const T&>(o).*member; },
          [member](WRLObject& o, const base::Value& v) {
            static_cast<T&>(o).*member = v;
            return true;
          }};
}

// A nested record of class R; an absent record is not written.
template <class T, class R>
WRLProperty record(std::string name, std::shared_ptr<R> T::*member) {
  return {std::move(name),
          [member](const WRLObject& o) {
            const auto& r = static_cast<const T&>(o).*member;
            return r ? r->wl_toPlist() : base::Value();
          },
          [member](WRLObject& o, const base::Value& v) {
            if (!v.isDict()) return false;
            auto r = std::make_shared<R>();
            r->wl_fromPlist(v);
            static_cast<T&>(o).*member = std::move(r);
            return true;
          }};
}

// A list of records of class R; entries that are not dictionaries are skipped.
template <class T, class R>
WRLProperty records(std::string name, std::vector<std::shared_ptr<R>> T::*member) {
  return {std::move(name),
          [member](const WRLObject& o) {
            base::Array out;
            for (const auto& r : static_cast<const T&>(o).*member) out.push_back(r ? r->wl_toPlist() : base::Value(base::Dict{}));
            return base::Value(std::move(out));
          },
          [member](WRLObject& o, const base::Value& v) {
            if (!v.isArray()) return false;
            std::vector<std::shared_ptr<R>> list;
            for (const auto& item : *v.array()) {
              if (!item.isDict()) continue;
              auto r = std::make_shared<R>();
              r->wl_fromPlist(item);
              list.push_back(std::move(r));
            }
            static_cast<T&>(o).*member = std::move(list);
            return true;
          }};
}

}  // namespace wrl
