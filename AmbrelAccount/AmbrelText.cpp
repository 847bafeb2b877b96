/*
 * Trims blanks from the ends of UTF-8 text and counts its characters as a reader sees them.
 * Trimming works on bytes with a table of encoded blanks, while counting goes through Qt's UTF-16
 * strings.
 */
#include "AmbrelAccount/AmbrelText.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <string_view>

namespace AmbrelText {
namespace {

// Needs at < s.size(). On a match, length receives the blank's width in bytes, 1 to 3; otherwise
// it is left alone.
bool isTrimmable(const std::string& s, std::size_t at, std::size_t* length) {
  const unsigned char c = static_cast<unsigned char>(s[at]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) {
    *length = 1;
    return true;
  }
  // The Unicode blanks and line separators that appear in pasted text.
  static const char* const wide[] = {"\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
                                     "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
                                     "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
                                     "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  for (const char* w : wide) {
    const std::string_view v(w);
    if (s.compare(at, v.size(), v) == 0) {
      *length = v.size();
      return true;
    }
  }
  return false;
}

}  // namespace

std::string trimmed(const std::string& s) {
  std::size_t n = 0;
  std::size_t start = 0;
  while (start < s.size() && isTrimmable(s, start, &n)) start += n;
  std::size_t end = s.size();
  while (end > start) {
    // Step back over one trailing blank, whatever its width.
    bool trimmed = false;
    for (std::size_t w = 1; w <= 3 && w <= end - start; ++w) {
      // The width must match too: in "a x", the space two bytes from the end is only one byte
      // wide, so the x stays.
      if (isTrimmable(s, end - w, &n) && n == w) {
        end -= w;
        trimmed = true;
        break;
      }
    }
    if (!trimmed) break;
  }
  return s.substr(start, end - start);
}


// Counts boundaries after the start: "e" plus a combining accent has one, at 2. Empty text gives
// 0, because the finder returns -1 at once.
std::size_t characterCount(const std::string& text) {
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
  std::size_t count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

}  // namespace AmbrelText
