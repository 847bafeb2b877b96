/*
 * Reads a value as another type by probing the variant for each type that converts, with the
 * fallback for the rest. Strings are not parsed: "1" read as an integer gives the fallback.
 */
#include "platform/base/Value.h"

#include <cmath>
#include <limits>

namespace base {

bool Value::toBool(bool fallback) const {
  if (auto b = std::get_if<bool>(&v_)) return *b;
  if (auto i = std::get_if<std::int64_t>(&v_)) return *i != 0;
  // NaN compares unequal to 0 and so reads as true.
  if (auto d = std::get_if<double>(&v_)) return *d != 0;
  return fallback;
}

std::int64_t Value::toInt(std::int64_t fallback) const {
  if (auto i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  if (auto d = std::get_if<double>(&v_)) {
    // NaN and out-of-range reals have no integer reading.
    if (!std::isfinite(*d) || *d >= 0x1p63 || *d < -0x1p63) return fallback;
    // Here the real lies in [-2^63, 2^63), where the cast is defined; -2.7 becomes -2.
    return static_cast<std::int64_t>(*d);
  }
  return fallback;
}

double Value::toReal(double fallback) const {
  if (auto d = std::get_if<double>(&v_)) return *d;
  if (auto i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
  return fallback;
}

std::string Value::toString(const std::string& fallback) const {
  if (auto s = std::get_if<std::string>(&v_)) return *s;
  return fallback;
}

// The pointer leads into this value's own dictionary and ends with the entry.
const Value* Value::find(const std::string& key) const {
  auto d = dict();
  if (!d) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

}  // namespace base
