#pragma once
// A native font: a PostScript name and a point size. The faces the design
// names are found through the font library (FontLibrary), which stands
// installed faces in for names this system does not have.

#include <optional>
#include <string>

namespace gfx {

struct Font {
  std::string postScriptName;
  double pointSize = 0;

  // The font when a face of that name (or its stand-in) is installed, else none.
  static std::optional<Font> named(const std::string& name, double pointSize);
  // The interface's own face; always available.
  static Font systemFont(double pointSize);
  // The face whose digits all have one width (number fields, counters).
  static Font monospacedDigitSystemFont(double pointSize);
  // The standard size of interface text, in points.
  static constexpr double systemFontSize() { return 13.0; }

  bool operator==(const Font& other) const = default;
};

}  // namespace gfx
