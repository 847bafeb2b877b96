#include "platform/base/Plist.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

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

// A text as XML may carry it: valid UTF-8 without control characters other than
// tab, line feed and carriage return. Anything else becomes U+FFFD, so a text
// that came in damaged is never written back as a file other readers refuse.
std::string mendedText(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') out += kReplacement;
      else out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) length = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, code = c & 0x07;
    bool valid = length > 0 && i + length <= n;
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (p[i + k] & 0xC0) == 0x80;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates, beyond U+10FFFF, and the two non-characters XML excludes.
    valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && (code < 0x10000 || code > 0x10FFFF)) &&
            !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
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
      return Value(mendedText(std::string_view(s ? s : "", s ? length : 0)));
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
        std::string name = mendedText(key ? key : "");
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
      return plist_new_string(mendedText(*value.string()).c_str());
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
        plist_dict_set_item(dict, mendedText(key).c_str(), toNode(item));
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

// Appends a code point as UTF-8; false for one no text may hold.
bool appendUtf8(std::uint32_t code, std::string& out) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return true;
}

// Copies character data between tags. The library decodes character entities
// in time quadratic in their number within one text, so a text holding any is
// decoded here, in one pass, and handed over as CDATA, which the library copies
// as it stands. False for an entity no property list holds.
bool appendText(std::string_view text, std::string& out) {
  if (text.find('&') == std::string_view::npos) {
    out.append(text);
    return true;
  }
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      const std::size_t next = std::min(text.find('&', i), text.size());
      decoded.append(text.substr(i, next - i));
      i = next;
      continue;
    }
    const std::size_t semicolon = text.find(';', i);
    if (semicolon == std::string_view::npos || semicolon - i > 12) return false;
    const std::string_view name = text.substr(i + 1, semicolon - i - 1);
    i = semicolon + 1;
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool named = false;
    for (const auto& [entity, character] : kNamed)
      if (name == entity) decoded += character, named = true;
    if (named) continue;
    if (name.size() < 2 || name[0] != '#') return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t code = 0;
    for (const char d : digits) {
      int v;
      if (d >= '0' && d <= '9') v = d - '0';
      else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
      else return false;
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      if (code > 0x10FFFF) return false;
    }
    if (!appendUtf8(code, decoded)) return false;
  }
  // "]]>" cannot stand inside a CDATA section: it is split across two.
  out += "<![CDATA[";
  for (std::size_t from = 0;;) {
    const std::size_t at = decoded.find("]]>", from);
    if (at == std::string::npos) {
      out.append(decoded, from);
      break;
    }
    out.append(decoded, from, at + 2 - from);
    out += "]]><![CDATA[";
    from = at + 2;
  }
  out += "]]>";
  return true;
}

// Walks the element structure before the library sees the text, so that a deep
// nesting cannot exhaust the library's recursion and a flood of elements cannot
// exhaust memory, and copies the text for the library into `out` with character
// data decoded (appendText). Markup ends where the library ends it (quoted text
// inside a tag, a processing instruction or a document type does not end it),
// comments and CDATA are skipped, and anything the library would refuse is
// refused here, so the walk never sees fewer elements than the library builds.
// On refusal `why` says what was wrong.
bool prepareXml(std::string_view bytes, std::string& out, const char** why) {
  constexpr auto npos = std::string_view::npos;
  auto skipPast = [&](std::size_t from, std::string_view end) {
    const auto at = bytes.find(end, from);
    return at == npos ? bytes.size() : at + end.size();
  };
  auto malformed = [&] {
    *why = "property list malformed";
    return false;
  };
  out.clear();
  out.reserve(bytes.size() + bytes.size() / 8);
  int depth = 0;
  std::size_t elements = 0;
  std::size_t text = 0;
  std::size_t i = bytes.find('<');
  while (i != npos && i + 1 < bytes.size()) {
    if (!appendText(bytes.substr(text, i - text), out)) {
      *why = "property list holds an unknown or invalid character entity";
      return false;
    }
    const std::string_view rest = bytes.substr(i);
    std::size_t next;
    if (rest.substr(0, 4) == "<!--") {
      next = skipPast(i + 4, "-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      next = skipPast(i + 9, "]]>");
    } else if (rest[1] == '?') {
      const auto end = findOutsideQuotes(bytes, i + 2, "?>");
      if (end == npos) return malformed();
      next = end + 2;
    } else if (rest.substr(0, 9) == "<!DOCTYPE") {
      auto end = findAnyOutsideQuotes(bytes, i + 9, "[>");
      if (end != npos && bytes[end] == '[') {
        end = findOutsideQuotes(bytes, end + 1, "]>");
        if (end != npos) ++end;
      }
      if (end == npos) return malformed();
      next = end + 1;
    } else if (rest[1] == '!') {
      return malformed();  // no other declaration is read
    } else {
      // The tag's name runs to a blank or an angle bracket; the tag to the next
      // '>' outside quotes.
      std::size_t close = bytes.find_first_of(" \t\r\n<>", i + 1);
      if (close != npos && bytes[close] != '>') close = findAnyOutsideQuotes(bytes, close, "<>");
      if (close == npos || bytes[close] != '>') return malformed();
      next = close + 1;
      if (rest[1] == '/') {
        if (--depth < 0) return malformed();
      } else {
        if (++elements > kMaxPlistElements) {
          *why = "property list has too many elements";
          return false;
        }
        if (bytes[close - 1] != '/') ++depth;
        if (depth > kMaxPlistDepth) {
          *why = "property list nested too deeply";
          return false;
        }
      }
    }
    next = std::min(next, bytes.size());
    out.append(bytes.substr(i, next - i));
    text = next;
    i = bytes.find('<', next);
  }
  // What follows the last markup is no element's text; it is kept for the library to judge.
  out.append(bytes.substr(text));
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
  // A byte-order mark says nothing a UTF-8 reader needs.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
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
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF" ||
      (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'))) {
    setError(error, "property list is in UTF-16 or UTF-32; only UTF-8 is read");
    return std::nullopt;
  }
  if (holdsNulCharacter(bytes)) {
    setError(error, "property list holds a NUL character");
    return std::nullopt;
  }
  std::string prepared;
  const char* why = nullptr;
  if (!prepareXml(bytes, prepared, &why)) {
    setError(error, why);
    return std::nullopt;
  }
  plist_t raw = nullptr;
  plist_from_xml(prepared.data(), static_cast<std::uint32_t>(prepared.size()), &raw);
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
  std::string bytes;
  if (!readRegularFile(path, kMaxPlistBytes, &bytes, error)) return std::nullopt;
  return parsePlist(bytes, error);
}

bool writePlistFile(const std::string& path, const Value& value, std::string* error) {
  return writeFileAtomically(path, toXmlPlist(value), error);
}

}  // namespace base
