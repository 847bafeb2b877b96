#pragma once
// The interface language, chosen once at start-up, and lookups of user-visible
// texts by their English text. Read-only after start-up, so safe from any thread.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"

class QMSLocalization {
 public:
  void InitializeLocalization();

  // The language code from the preferred-language list (first entry only).
  static std::string qms_getLanguage();
  static std::string qms_getLanguage(const std::vector<std::string>& preferred);

  // Loads "<code>.lproj" from the resources as the bundle; none when absent.
  void qms_setLanguage(const std::string& code);
  const std::optional<std::string>& bundle() const { return bundle_; }

  // The text for `key` in the chosen language's table ("Localizable" when
  // `table` is empty), else `value`; the key itself when there is no bundle.
  std::string qms_lang_alter_table(const std::string& key, const std::string& value,
                                   const std::string& table = {}) const;
  // The usual call: the English text as key and value.
  std::string text(const std::string& english) const { return qms_lang_alter_table(english, english); }

  // The platform's own lookup in the application's bundle, apart from the
  // language chosen at start-up: the default table of the first of the
  // user's preferred languages the resources hold (a tag, then its
  // language), else English. Any thread.
  static std::string qms_bundle_text(const std::string& english);

 private:
  const base::Dict& tableNamed(const std::string& name) const;

  std::optional<std::string> bundle_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, base::Dict> tables_;
};
