#pragma once
// Comparing pictures drawn by Mesa's software GL with their golden PNGs.
// llvmpipe is deterministic for one Mesa version, so the goldens are pinned to
// it: another version skips the comparisons (TOLVANE_UPDATE_GOLDENS=1 writes
// new ones).

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <string>

namespace uitest {

inline constexpr const char* kGoldenMesa = "22.3.6";

// The Mesa version in a GL version text ("4.5 (Core Profile) Mesa 22.3.6").
inline std::string mesaVersionIn(const std::string& glVersion) {
  const auto at = glVersion.find("Mesa ");
  return at == std::string::npos ? glVersion : glVersion.substr(at + 5);
}

inline QString goldenPath(const char* name) {
  return QString("%1/golden/mesa-%2/%3.png").arg(TOLVANE_FIXTURES_DIR, kGoldenMesa, name);
}

// Pixels whose largest channel difference exceeds 16, as a fraction.
inline double differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1.0;
  long off = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
      if (d > 16) ++off;
    }
  return double(off) / (a.width() * a.height());
}

}  // namespace uitest
