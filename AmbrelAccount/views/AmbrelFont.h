#pragma once
// The brand font of the account, About and support views: Avenir Next faces
// by weight, served on Linux by Manrope, which the program registers itself
// from the installed files (loadFaces), so no font configuration of the
// user's desktop decides how these windows read. Sizes are pixels, so that a
// size of the design is a pixel at scale 1. Main thread.

#include <QFont>
#include <optional>
#include <string>

namespace AmbrelFont {

enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class TextStyle { largeTitle, title, title2, title3, headline, subheadline, body, callout, footnote, caption, caption2 };

// "AvenirNext-Regular", "-Medium", "-DemiBold" or "-Bold".
std::string avenirFace(Weight weight);
// The family Qt knows the face under once loaded ("Manrope" and its style).
// Registers the four faces once; false when a face's file is not installed.
bool loadFaces();

// 0.95 of the size, fixed. pixelSize() reads a font's size back in design points.
QFont avenir(double size, Weight weight = Weight::regular);
// The style's size (0.95 of its reference, rounded); semibold for headline
// when no weight is given, else regular.
QFont avenir(TextStyle style, std::optional<Weight> weight = std::nullopt);
int styleSize(TextStyle style);
double pixelSize(const QFont& font);

}  // namespace AmbrelFont
