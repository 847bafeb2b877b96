/*
 * Converts between JSON text and base::Value by way of the JSON library's own tree. encode()
 * copies the value into a tree and prints it; decodeObject() parses into a tree and copies it
 * back. Both copies recurse through arrays and dictionaries, and decoding limits the depth
 * beforehand. Failures come back as none, and one unsuitable value deep inside fails the whole
 * encoding.
 */
#include "AmbrelAccount/AmbrelJSON.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace AmbrelJSON {
namespace {

using nlohmann::json;

// Deeper than any answer of the account server or any stored record; the
// conversion below recurses once a level, so a deeper text is refused whole
// before it is converted.
constexpr int kMaxDepth = 64;

// On false, `out` may hold a partly built tree, so the caller must discard it, as encode() does.
bool toJson(const base::Value& value, json* out) {
  switch (value.type()) {
    case base::Value::Type::Null: *out = nullptr; return true;
    case base::Value::Type::Bool: *out = value.toBool(); return true;
    case base::Value::Type::Integer: *out = value.toInt(); return true;
    case base::Value::Type::Real:
      // The library would print infinity or NaN as null, silently changing the value.
      if (!std::isfinite(value.toReal())) return false;
      *out = value.toReal();
      return true;
    case base::Value::Type::String: *out = *value.string(); return true;
    case base::Value::Type::Array: {
      *out = json::array();
      for (const auto& v : *value.array()) {
        json element;
        if (!toJson(v, &element)) return false;
        out->push_back(std::move(element));
      }
      return true;
    }
    case base::Value::Type::Dict: {
      *out = json::object();
      for (const auto& [k, v] : *value.dict()) {
        json element;
        if (!toJson(v, &element)) return false;
        (*out)[k] = std::move(element);
      }
      return true;
    }
    case base::Value::Type::Data:
    case base::Value::Type::Date: return false;
  }
  return false;
}

base::Value fromJson(const json& j) {
  switch (j.type()) {
    case json::value_t::boolean: return j.get<bool>();
    case json::value_t::number_integer: return static_cast<long long>(j.get<std::int64_t>());
    // The parser gives plain non-negative numbers this type, so even 5 comes through here. Up to
    // 9223372036854775807 they stay integers; from 9223372036854775808 on they become doubles and
    // may lose their last digits.
    case json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<long long>(u);
      return static_cast<double>(u);
    }
    case json::value_t::number_float: return j.get<double>();
    case json::value_t::string: return j.get<std::string>();
    case json::value_t::array: {
      base::Array list;
      for (const auto& e : j) list.push_back(fromJson(e));
      return list;
    }
    case json::value_t::object: {
      base::Dict dict;
      for (auto it = j.begin(); it != j.end(); ++it) dict[it.key()] = fromJson(it.value());
      return dict;
    }
    default: return nullptr;
  }
}

}  // namespace

std::optional<std::string> encode(const base::Dict& object) {
  json j;
  if (!toJson(base::Value(object), &j)) return std::nullopt;
  // Text that is not UTF-8 is noticed only while printing, where dump throws.
  try {
    return j.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::optional<base::Dict> decodeObject(const std::string& text) {
  bool tooDeep = false;
  // Once the limit is passed, everything that follows is discarded, which keeps the tree small.
  // The flag is still needed: a pruned document could otherwise pass for a complete object.
  const json::parser_callback_t limit = [&tooDeep](int depth, json::parse_event_t, json&) {
    if (depth > kMaxDepth) tooDeep = true;
    return !tooDeep;
  };
  const json j = json::parse(text, limit, false);
  if (tooDeep || !j.is_object()) return std::nullopt;
  base::Value v = fromJson(j);
  // The object test above ensures that `v` holds a dictionary to move out.
  return std::move(*v.dict());
}

}  // namespace AmbrelJSON
