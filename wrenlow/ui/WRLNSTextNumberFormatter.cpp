/*
 * Parses finished text strictly but judges typing leniently: validate accepts whatever
 * numberFromString accepts, then decides whether the rest may stand as unfinished input.
 */
#include "wrenlow/ui/WRLNSTextNumberFormatter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "wrenlow/WRLUtility.h"

// Negative decimals become 0, because printf treats a negative precision as absent and would print
// six decimals.
WRLNSTextNumberFormatter::WRLNSTextNumberFormatter(double minimum, double maximum, int decimals, QObject* parent)
    : QValidator(parent), minimum_(minimum), maximum_(maximum), decimals_(decimals < 0 ? 0 : decimals) {}

std::optional<double> WRLNSTextNumberFormatter::numberFromString(const std::string& text) const {
  const std::string trimmed = kj_trim(text);
  if (trimmed.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  // strtod stops at the first character it cannot use, so the end check refuses "12a". isfinite is
  // needed because a NaN would pass both range comparisons below.
  if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(value)) return std::nullopt;
  if (value < minimum_ || value > maximum_) return std::nullopt;
  return value;
}

std::string WRLNSTextNumberFormatter::stringFromNumber(double number) const {
  char buffer[64];
  // Rounds without clamping to the range: with 2 decimals, 3.14159 gives "3.14".
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals_, number);
  return buffer;
}

QValidator::State WRLNSTextNumberFormatter::validate(QString& input, int&) const {
  const std::string text = input.toStdString();
  if (kj_trim(text).empty() || text == "-" || text == "." || text == "-.") return Intermediate;
  if (numberFromString(text)) return Acceptable;
  // Parsed again because numberFromString does not tell a non-number from one out of range. For 10
  // to 120, "12a" is Invalid, "1" Intermediate and "130" Invalid.
  char* end = nullptr;
  const std::string trimmed = kj_trim(text);
  const double value = std::strtod(trimmed.c_str(), &end);
  if (end != trimmed.c_str() + trimmed.size()) return Invalid;
  // Typing toward a number in range ("1" on the way to "120") is allowed.
  return std::fabs(value) <= std::max(std::fabs(minimum_), std::fabs(maximum_)) ? Intermediate : Invalid;
}
