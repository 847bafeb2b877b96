/*
 * Formats a time with ICU, falling back to English when the language tag cannot be parsed and to
 * an empty string when no formatter can be made.
 */
#include "support/AmbrelSupportDate.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <QLocale>
#include <memory>

namespace AmbrelSupportDate {

std::string format(double millis, const std::string& localeTag, const std::string& timeZone) {
  // ICU reports failure through this variable and throws nothing, so it is checked before the
  // locale is used.
  UErrorCode status = U_ZERO_ERROR;
  const std::string tag = localeTag.empty() ? QLocale::system().bcp47Name().toStdString() : localeTag;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status)) locale = icu::Locale::getEnglish();
  std::unique_ptr<icu::DateFormat> formatter(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
  if (!formatter) return {};
  // The formatter takes ownership of the zone. ICU answers an unknown name with GMT, not null.
  if (!timeZone.empty()) formatter->adoptTimeZone(icu::TimeZone::createTimeZone(timeZone.c_str()));
  icu::UnicodeString text;
  formatter->format(millis, text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace AmbrelSupportDate
