#include "platform/base/Plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/base/FileManager.h"

namespace base {
namespace {

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::optional<Value> fromNode(plist_t node, int depth) {
  if (depth > kMaxPlistDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      std::uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // The library keeps signed values in the same field.
      return Value(static_cast<long long>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING: {
      // The pointer form: the copying getter asserts on strings holding a NUL.
      std::uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      return Value(std::string(s ? s : "", s ? length : 0));
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      return Value(Data(bytes, bytes + (bytes ? length : 0)));
    }
    case PLIST_DATE: {
      std::int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return Value(Date{sec + usec / 1e6});
    }
    case PLIST_ARRAY: {
      Array array;
      const std::uint32_t n = plist_array_get_size(node);
      array.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        auto item = fromNode(plist_array_get_item(node, i), depth + 1);
        if (!item) return std::nullopt;
        array.push_back(std::move(*item));
      }
      return Value(std::move(array));
    }
    case PLIST_DICT: {
      Dict dict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!item) {
          std::free(key);
          break;
        }
        auto value = fromNode(item, depth + 1);
        std::string name = key ? key : "";
        std::free(key);
        if (!value) {
          std::free(it);
          return std::nullopt;
        }
        dict.insert_or_assign(std::move(name), std::move(*value));
      }
      std::free(it);
      return Value(std::move(dict));
    }
    default:
      return std::nullopt;
  }
}

plist_t toNode(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      // Plists have no null; an absent value is written as an empty string would
      // change its meaning, so callers leave nulls out. Inside arrays it becomes "".
      return plist_new_string("");
    case Value::Type::Bool:
      return plist_new_bool(value.toBool());
    case Value::Type::Integer:
      return plist_new_uint(static_cast<std::uint64_t>(value.toInt()));
    case Value::Type::Real:
      return plist_new_real(value.toReal());
    case Value::Type::String:
      return plist_new_string(value.string()->c_str());
    case Value::Type::Data: {
      const Data& d = *value.data();
      return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
    }
    case Value::Type::Date: {
      const double seconds = value.date()->seconds;
      const auto whole = static_cast<std::int32_t>(seconds);
      return plist_new_date(whole, static_cast<std::int32_t>((seconds - whole) * 1e6));
    }
    case Value::Type::Array: {
      plist_t array = plist_new_array();
      for (const Value& item : *value.array()) plist_array_append_item(array, toNode(item));
      return array;
    }
    case Value::Type::Dict: {
      plist_t dict = plist_new_dict();
      for (const auto& [key, item] : *value.dict()) {
        if (item.isNull()) continue;
        plist_dict_set_item(dict, key.c_str(), toNode(item));
      }
      return dict;
    }
  }
  return plist_new_string("");
}

// Where `end` first occurs at or after `from` outside double-quoted text, or npos.
// The library skips quoted text when it looks for the end of a tag, a processing
// instruction or a document type, so the walk below must do the same.
std::size_t findOutsideQuotes(std::string_view bytes, std::size_t from, std::string_view end) {
  for (std::size_t k = from; k < bytes.size(); ++k) {
    if (bytes.substr(k, end.size()) == end) return k;
    if (bytes[k] == '"' && (k = bytes.find('"', k + 1)) == std::string_view::npos) return k;
  }
  return std::string_view::npos;
}

// The first of `chars` at or after `from` outside double-quoted text, or npos.
std::size_t findAnyOutsideQuotes(std::string_view bytes, std::size_t from, std::string_view chars) {
  for (std::size_t k = from; k < bytes.size(); ++k) {
    if (bytes[k] == '"') {
      if ((k = bytes.find('"', k + 1)) == std::string_view::npos) return k;
    } else if (chars.find(bytes[k]) != std::string_view::npos) {
      return k;
    }
  }
  return std::string_view::npos;
}

// Walks the element structure before the library sees the text, so that a deep
// nesting cannot exhaust the library's recursion and a flood of elements cannot
// exhaust memory. Markup ends where the library ends it (quoted text inside a tag,
// a processing instruction or a document type does not end it), comments and
// CDATA are skipped, and anything the library would refuse is refused here, so the
// walk never sees fewer elements than the library builds.
bool xmlStructureWithinBounds(std::string_view bytes) {
  constexpr auto npos = std::string_view::npos;
  auto skipPast = [&](std::size_t from, std::string_view end) {
    const auto at = bytes.find(end, from);
    return at == npos ? bytes.size() : at + end.size();
  };
  int depth = 0;
  std::size_t elements = 0;
  std::size_t i = bytes.find('<');
  while (i != npos && i + 1 < bytes.size()) {
    const std::string_view rest = bytes.substr(i);
    std::size_t next;
    if (rest.substr(0, 4) == "<!--") {
      next = skipPast(i + 4, "-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      next = skipPast(i + 9, "]]>");
    } else if (rest[1] == '?') {
      const auto end = findOutsideQuotes(bytes, i + 2, "?>");
      if (end == npos) return false;
      next = end + 2;
    } else if (rest.substr(0, 9) == "<!DOCTYPE") {
      auto end = findAnyOutsideQuotes(bytes, i + 9, "[>");
      if (end != npos && bytes[end] == '[') {
        end = findOutsideQuotes(bytes, end + 1, "]>");
        if (end != npos) ++end;
      }
      if (end == npos) return false;
      next = end + 1;
    } else if (rest[1] == '!') {
      return false;  // no other declaration is read
    } else {
      // The tag's name runs to a blank or an angle bracket; the tag to the next
      // '>' outside quotes.
      std::size_t close = bytes.find_first_of(" \t\r\n<>", i + 1);
      if (close != npos && bytes[close] != '>') close = findAnyOutsideQuotes(bytes, close, "<>");
      if (close == npos || bytes[close] != '>') return false;
      next = close + 1;
      if (rest[1] == '/') {
        if (--depth < 0) return false;
      } else {
        if (++elements > kMaxPlistElements) return false;
        if (bytes[close - 1] != '/') ++depth;
        if (depth > kMaxPlistDepth) return false;
      }
    }
    i = bytes.find('<', next);
  }
  return true;
}

// The library aborts on texts and keys that hold a NUL character, so such input
// (a raw NUL byte or a character reference to 0) is refused before it gets there.
bool holdsNulCharacter(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return true;
  for (std::size_t at = bytes.find("&#"); at != std::string_view::npos; at = bytes.find("&#", at + 2)) {
    std::size_t i = at + 2;
    const bool hex = i < bytes.size() && (bytes[i] == 'x' || bytes[i] == 'X');
    if (hex) ++i;
    const std::size_t digits = i;
    while (i < bytes.size() && bytes[i] == '0') ++i;
    if (i > digits && i < bytes.size() && bytes[i] == ';') return true;
  }
  return false;
}

}  // namespace

std::optional<Value> parsePlist(std::string_view bytes, std::string* error) {
  if (bytes.empty()) {
    setError(error, "empty property list");
    return std::nullopt;
  }
  if (bytes.size() > kMaxPlistBytes) {
    setError(error, "property list too large");
    return std::nullopt;
  }
  // Only XML is read: the program writes nothing else, and the binary reader
  // of the library is not safe against damaged input.
  if (bytes.substr(0, 6) == "bplist") {
    setError(error, "binary property lists are not read");
    return std::nullopt;
  }
  if (!xmlStructureWithinBounds(bytes)) {
    setError(error, "property list nested too deeply, too large or malformed");
    return std::nullopt;
  }
  if (holdsNulCharacter(bytes)) {
    setError(error, "property list holds a NUL character");
    return std::nullopt;
  }
  plist_t raw = nullptr;
  plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root) {
    setError(error, "not a property list");
    return std::nullopt;
  }
  auto value = fromNode(root.get(), 0);
  if (!value) setError(error, "property list nested too deeply or malformed");
  return value;
}

std::string toXmlPlist(const Value& value) {
  PlistPtr root(toNode(value));
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(root.get(), &xml, &length);
  std::string text(xml ? xml : "", xml ? length : 0);
  std::free(xml);
  return text;
}

std::optional<Value> readPlistFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    setError(error, "cannot open " + path);
    return std::nullopt;
  }
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size < 0 || static_cast<std::size_t>(size) > kMaxPlistBytes) {
    setError(error, "property list too large: " + path);
    return std::nullopt;
  }
  in.seekg(0);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), size);
  if (!in) {
    setError(error, "cannot read " + path);
    return std::nullopt;
  }
  return parsePlist(bytes, error);
}

bool writePlistFile(const std::string& path, const Value& value, std::string* error) {
  return writeFileAtomically(path, toXmlPlist(value), error);
}

}  // namespace base
