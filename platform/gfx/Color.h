#pragma once
// A native colour: components in a named colour space, turned into sRGB for
// drawing. The calibrated and device spaces have no profile here and are read
// as sRGB. Components are kept as given (no clamping).

#include <array>

namespace gfx {

class Color {
 public:
  enum class Space { SRGB, CalibratedRGB, DeviceRGB, CalibratedHSB, DeviceHSB };

  static Color srgb(double r, double g, double b, double a = 1) { return {Space::SRGB, r, g, b, a}; }
  static Color calibratedRGB(double r, double g, double b, double a = 1) { return {Space::CalibratedRGB, r, g, b, a}; }
  static Color deviceRGB(double r, double g, double b, double a = 1) { return {Space::DeviceRGB, r, g, b, a}; }
  // Hue as a fraction of the circle.
  static Color calibratedHSB(double h, double s, double b, double a = 1) { return {Space::CalibratedHSB, h, s, b, a}; }
  static Color deviceHSB(double h, double s, double b, double a = 1) { return {Space::DeviceHSB, h, s, b, a}; }

  Space space() const { return space_; }
  const std::array<double, 4>& components() const { return c_; }
  double alpha() const { return c_[3]; }

  // Red, green, blue and alpha in sRGB.
  std::array<double, 4> toSRGB() const;

  bool operator==(const Color& other) const = default;

 private:
  Color(Space space, double a, double b, double c, double alpha) : space_(space), c_{a, b, c, alpha} {}
  Space space_;
  std::array<double, 4> c_;
};

}  // namespace gfx
