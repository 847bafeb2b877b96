/*
 * Makes a take's display title from its date with one ICU formatter, built on the first call in
 * the user's locale and shared by all threads under a mutex.
 */
#include "engine/TLRecording.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <memory>
#include <mutex>

#include "engine/TLUserLocale.h"

namespace {

struct TitleFormatter {
  std::mutex mutex;  // an ICU formatter is not to be used by two threads at once
  std::unique_ptr<icu::DateFormat> format;
};

TitleFormatter& titleFormatter() {
  static TitleFormatter* shared = [] {
    auto* made = new TitleFormatter;  // lives for the whole run
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tl_user_locale_tag(TLLocaleCategory::Time), status);
    if (U_FAILURE(status)) locale = icu::Locale::getEnglish();
    made->format.reset(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMediumRelative, icu::DateFormat::kShort, locale));
    // A title starts its line: "Today", "Heute".
    status = U_ZERO_ERROR;
    // The status is reset first because ICU calls do nothing when handed a failed one, and a bad
    // locale tag may have left it so.
    if (made->format) made->format->setContext(UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
    return made;
  }();
  return *shared;
}

}  // namespace

std::string TLRecording::tl_title() const {
  auto& formatter = titleFormatter();
  // ICU takes dates as a double of milliseconds since the Unix epoch.
  const double millis =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
  icu::UnicodeString text;
  {
    // The lock covers the shared formatter alone; the conversion to UTF-8 works on local text.
    std::lock_guard lock(formatter.mutex);
    if (!formatter.format) return {};
    formatter.format->format(millis, text);
  }
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

TLRecording TLRecording::tl_copy_marking_current(bool marked) const {
  TLRecording copy = *this;
  copy.current = marked;
  return copy;
}
