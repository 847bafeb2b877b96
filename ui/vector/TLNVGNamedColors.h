#pragma once
// The platform's named colours the keyboard uses, as their components.

#include "platform/gfx/Color.h"

namespace tlcolors {
inline gfx::Color blue() { return gfx::Color::calibratedRGB(0, 0, 1); }
inline gfx::Color cyan() { return gfx::Color::calibratedRGB(0, 1, 1); }
inline gfx::Color orange() { return gfx::Color::calibratedRGB(1, 0.5, 0); }
inline gfx::Color yellow() { return gfx::Color::calibratedRGB(1, 1, 0); }
inline gfx::Color magenta() { return gfx::Color::calibratedRGB(1, 0, 1); }
inline gfx::Color lightGray() { return gfx::Color::calibratedRGB(2.0 / 3, 2.0 / 3, 2.0 / 3); }
// The interface's accent blue (not the pure blue above).
inline gfx::Color systemBlue() { return gfx::Color::srgb(0, 122.0 / 255, 1); }
// A hue, saturation and brightness, each 0 to 1, opaque.
inline gfx::Color hsb(double h, double s, double b) { return gfx::Color::calibratedHSB(h, s, b); }
}  // namespace tlcolors
