/*
 * Turns a colour's components into red, green, blue and alpha; only the HSB spaces need computing.
 */
#include "platform/gfx/Color.h"

#include <cmath>

namespace gfx {

namespace {

// Hue, saturation, brightness to red, green, blue (the hexcone model).
std::array<double, 4> fromHSB(double h, double s, double v, double a) {
  if (s <= 0) return {v, v, v, a};
  double hue = std::fmod(h, 1.0);
  if (hue < 0) hue += 1.0;
  hue *= 6.0;
  // A tiny negative hue plus 1 can round to exactly 1, which makes 6 here; the remainder brings it
  // back to sector 0.
  const int sector = static_cast<int>(std::floor(hue)) % 6;
  const double f = hue - std::floor(hue);
  // Hue 0.25 at full saturation and brightness gives sector 1 and f 0.5, so q is 0.5 and the
  // colour {0.5, 1, 0}.
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0: return {v, t, p, a};
    case 1: return {q, v, p, a};
    case 2: return {p, v, t, a};
    case 3: return {p, q, v, a};
    case 4: return {t, p, v, a};
    default: return {v, p, q, a};
  }
}

}  // namespace

std::array<double, 4> Color::toSRGB() const {
  switch (space_) {
    case Space::CalibratedHSB:
    case Space::DeviceHSB: return fromHSB(c_[0], c_[1], c_[2], c_[3]);
    default: return c_;
  }
}

}  // namespace gfx
