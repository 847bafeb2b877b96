/*
 * Chooses a language folder in the resources and looks texts up in its property-list tables.
 * Setting a language only records the folder; each table is read on its first lookup and then kept
 * until the language changes. One mutex covers the folder and the table cache during these steps.
 * A lookup that finds nothing falls back to a text given by the caller, so a missing translation
 * never stops the interface.
 */
#include "engine/core/QMSLocalization.h"

#include <algorithm>

#include "platform/base/FileManager.h"
#include "platform/base/Folders.h"
#include "platform/base/Locale.h"
#include "platform/base/Plist.h"
#include "platform/base/Resources.h"
#include "wrenlow/WRLLog.h"

namespace {

// Returns at least one part: text without the separator comes back whole, and empty text gives one
// empty part.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

void QMSLocalization::InitializeLocalization() { qms_setLanguage(qms_getLanguage()); }

std::string QMSLocalization::qms_getLanguage() { return qms_getLanguage(base::preferredLanguages()); }

// Only the first entry counts. "de" stays "de", "de-AT" becomes "de", "pt-BR" is kept because it
// is listed, "en-AU" becomes "en", and a tag of three parts such as "zh-Hans-CN" gives "en".
std::string QMSLocalization::qms_getLanguage(const std::vector<std::string>& preferred) {
  if (preferred.empty() || preferred.front().empty()) return "en";
  const std::string& first = preferred.front();
  const auto parts = split(first, '-');
  if (parts.size() == 1) return first;
  if (parts.size() == 2) {
    static const char* const kept[] = {"ro-RO", "en-GB", "en-CA", "zh-Hans", "zh-Hant",
                                       "pt-BR", "sv-SE", "uk-UA", "nn-NO"};
    if (std::find(std::begin(kept), std::end(kept), first) != std::end(kept)) return first;
    if (first.rfind("en-", 0) == 0) return "en";
    return parts.front();
  }
  return "en";
}

void QMSLocalization::qms_setLanguage(const std::string& code) {
  // Cache and folder change under one lock, so a lookup cannot mix tables of the old language with
  // the new folder. Both are cleared first, so a refused or absent code leaves no bundle.
  std::lock_guard lock(mutex_);
  tables_.clear();
  bundle_.reset();
  // A code is a folder name: never let it climb out of the resources.
  if (code.empty() || code.find('/') != std::string::npos || code.find("..") != std::string::npos) return;
  if (auto root = base::resourceFolder()) {
    const std::string folder = base::appendPathComponent(*root, code + ".lproj");
    if (base::isDirectory(folder)) bundle_ = folder;
  }
}

// The caller must hold the mutex and have checked that a bundle is set. The returned reference
// survives later insertions, since map nodes do not move, but not a change of language.
const base::Dict& QMSLocalization::tableNamed(const std::string& name) const {
  auto it = tables_.find(name);
  if (it != tables_.end()) return it->second;
  base::Dict table;
  const std::string path = base::appendPathComponent(*bundle_, name + ".plist");
  if (base::fileExists(path)) {
    std::string error;
    if (auto value = base::readPlistFile(path, &error); value && value->dict()) {
      table = *value->dict();
    } else {
      WRLLog::shared().Log_varlog(2, "cannot read string table %s: %s", path.c_str(), error.c_str());
    }
  }
  // An empty table is stored as well, so a missing or unreadable file is tried, and logged, only
  // once per language.
  return tables_.emplace(name, std::move(table)).first->second;
}

std::string QMSLocalization::qms_lang_alter_table(const std::string& key, const std::string& value,
                                                  const std::string& table) const {
  std::lock_guard lock(mutex_);
  if (!bundle_) return key;
  const base::Dict& strings = tableNamed(table.empty() ? "Localizable" : table);
  auto it = strings.find(key);
  // An entry that is not a string counts as missing.
  if (it != strings.end() && it->second.isString()) return *it->second.string();
  return value;
}

// Works on a local object, so it leaves the start-up language and its cached tables alone, at the
// price of reading the table again on each call.
std::string QMSLocalization::qms_bundle_text(const std::string& english) {
  QMSLocalization bundle;
  auto holds = [](const std::string& code) {
    const auto root = base::resourceFolder();
    return root && !code.empty() && code.find('/') == std::string::npos && code.find("..") == std::string::npos &&
           base::isDirectory(base::appendPathComponent(*root, code + ".lproj"));
  };
  std::string chosen = "en";
  for (const std::string& tag : base::preferredLanguages()) {
    // For "de-AT" the full tag is tried first and then "de"; a tag without a hyphen gives the same
    // name twice.
    const std::string language = tag.substr(0, tag.find('-'));
    if (holds(tag) || holds(language)) {
      chosen = holds(tag) ? tag : language;
      break;
    }
  }
  // If the English folder is missing too, no bundle is set and the English text comes back
  // unchanged.
  bundle.qms_setLanguage(chosen);
  return bundle.text(english);
}
