#pragma once
// A property-list value: the data model of project files, the preference store,
// the user defaults and the chord dictionary.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace base {

class Value;
using Array = std::vector<Value>;
using Dict = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;

// A plist date, kept as seconds since 2001-01-01 UTC (the plist epoch).
struct Date {
  double seconds = 0;
  bool operator==(const Date&) const = default;
};

class Value {
 public:
  enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dict };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(std::int64_t{i}) {}
  Value(unsigned i) : v_(std::int64_t{i}) {}
  Value(long i) : v_(std::int64_t{i}) {}
  Value(long long i) : v_(std::int64_t{i}) {}
  Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(float d) : v_(double{d}) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(base::Data d) : v_(std::move(d)) {}
  Value(base::Date d) : v_(d) {}
  Value(base::Array a) : v_(std::move(a)) {}
  Value(base::Dict d) : v_(std::move(d)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isReal() const { return type() == Type::Real; }
  bool isNumber() const { return isInteger() || isReal(); }
  bool isString() const { return type() == Type::String; }
  bool isData() const { return type() == Type::Data; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDict() const { return type() == Type::Dict; }

  // Typed reads with a fallback for every other type. Numbers convert between
  // integer and real (a real is truncated toward zero); bools read as 0 or 1.
  bool toBool(bool fallback = false) const;
  std::int64_t toInt(std::int64_t fallback = 0) const;
  double toReal(double fallback = 0) const;
  std::string toString(const std::string& fallback = {}) const;

  // Pointers into the value, or null when it is of another type.
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const base::Data* data() const { return std::get_if<base::Data>(&v_); }
  const base::Date* date() const { return std::get_if<base::Date>(&v_); }
  const base::Array* array() const { return std::get_if<base::Array>(&v_); }
  const base::Dict* dict() const { return std::get_if<base::Dict>(&v_); }
  base::Array* array() { return std::get_if<base::Array>(&v_); }
  base::Dict* dict() { return std::get_if<base::Dict>(&v_); }

  // The entry of a dictionary, or null when this is no dictionary or lacks the key.
  const Value* find(const std::string& key) const;

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, base::Data, base::Date,
               base::Array, base::Dict>
      v_;
};

}  // namespace base
