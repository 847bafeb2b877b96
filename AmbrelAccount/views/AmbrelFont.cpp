/*
 * Turns a weight and a size into a QFont. The weight is reduced to one of four face names, the
 * face is looked up among those registered with Qt, and the size is converted from pixels to
 * points. Registration happens once, on the first font asked for, and its result is shared by
 * later calls. It goes through QFontDatabase, so a QGuiApplication must exist by then.
 */
#include "AmbrelAccount/views/AmbrelFont.h"

#include <QFontDatabase>
#include <QStringList>
#include <cmath>
#include <map>

#include "platform/gfx/FontLibrary.h"

namespace AmbrelFont {

namespace {
// The loaded faces: the family and style name Qt gave each file.
struct LoadedFace {
  QString family;
  QString style;
};
std::map<std::string, LoadedFace>& loaded() {
  static std::map<std::string, LoadedFace> faces;
  return faces;
}

QFont fontFor(Weight weight, double pixels) {
  loadFaces();
  const std::string face = avenirFace(weight);
  QFont font;
  if (auto it = loaded().find(face); it != loaded().end()) {
    font = QFont(it->second.family);
    font.setStyleName(it->second.style);
  } else {
    // The face did not load: ask for the family by name, which works if the desktop has it, and
    // otherwise Qt substitutes a font. The weight set below still applies.
    font = QFont("Manrope");
  }
  static const std::map<std::string, QFont::Weight> weights = {{"AvenirNext-Regular", QFont::Normal},
                                                               {"AvenirNext-Medium", QFont::Medium},
                                                               {"AvenirNext-DemiBold", QFont::DemiBold},
                                                               {"AvenirNext-Bold", QFont::Bold}};
  // at() throws for an unknown face. A new name in avenirFace() must also be added to this map and
  // to the list in loadFaces().
  font.setWeight(weights.at(face));
  // Qt's points are 1/72 inch on a 96-dot desktop: a design point is a pixel there.
  font.setPointSizeF(pixels * 72.0 / 96.0);
  return font;
}
}  // namespace

std::string avenirFace(Weight weight) {
  // The three weights lighter than regular share its face; bold, heavy and black all end in the
  // default.
  switch (weight) {
    case Weight::ultraLight:
    case Weight::thin:
    case Weight::light:
    case Weight::regular:
      return "AvenirNext-Regular";
    case Weight::medium:
      return "AvenirNext-Medium";
    case Weight::semibold:
      return "AvenirNext-DemiBold";
    default:
      return "AvenirNext-Bold";
  }
}

bool loadFaces() {
  static bool tried = false;
  static bool complete = false;
  if (tried) return complete;
  // Set before the work, so a failed load is not tried again while the program runs.
  tried = true;
  complete = true;
  for (const char* face : {"AvenirNext-Regular", "AvenirNext-Medium", "AvenirNext-DemiBold", "AvenirNext-Bold"}) {
    const auto file = gfx::FontLibrary::shared().fileFor(face);
    // A missing file gets -1, the id Qt returns for a font it cannot load, so both cases end in
    // the empty family list below. The other faces are still tried.
    const int id = file ? QFontDatabase::addApplicationFont(QString::fromStdString(file->path)) : -1;
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
    if (families.isEmpty()) {
      complete = false;
      continue;
    }
    // Manrope's files are one face each; its style name is the weight's.
    const std::string standIn = gfx::FontLibrary::standIn(face);
    // The style is what follows the dash: a name such as Manrope-SemiBold gives SemiBold.
    const auto dash = standIn.find('-');
    loaded()[face] = {families.front(),
                      QString::fromStdString(dash == std::string::npos ? "Regular" : standIn.substr(dash + 1))};
  }
  return complete;
}

QFont avenir(double size, Weight weight) { return fontFor(weight, 0.95 * size); }

int styleSize(TextStyle style) {
  static const std::map<TextStyle, double> reference = {
      {TextStyle::largeTitle, 34}, {TextStyle::title, 28},    {TextStyle::title2, 22},   {TextStyle::title3, 20},
      {TextStyle::headline, 17},   {TextStyle::subheadline, 15}, {TextStyle::body, 17}, {TextStyle::callout, 16},
      {TextStyle::footnote, 13},   {TextStyle::caption, 12},  {TextStyle::caption2, 11}};
  const auto it = reference.find(style);
  // A title of 28 gives 26.6 and so 27; body, at 17, gives 16.15 and so 16. A style not in the
  // table counts as 17.
  return static_cast<int>(std::lround(0.95 * (it == reference.end() ? 17 : it->second)));
}

QFont avenir(TextStyle style, std::optional<Weight> weight) {
  const Weight w = weight.value_or(style == TextStyle::headline ? Weight::semibold : Weight::regular);
  // styleSize() has already applied the 0.95, so this skips the other avenir(), which would apply
  // it twice.
  return fontFor(w, styleSize(style));
}

}  // namespace AmbrelFont

namespace AmbrelFont {
// Undoes the point conversion but not the 0.95: avenir(20) reads back as 19. A font sized in
// pixels has a point size of -1 and gives no useful answer.
double pixelSize(const QFont& font) { return font.pointSizeF() * 96.0 / 72.0; }
}  // namespace AmbrelFont
