/*
 * Checks that drawing through a recording surface leaves a list of calls that can be queried by
 * target image, and that colours convert to the expected RGB components.
 */
#include <gtest/gtest.h>

#include "platform/gfx/Color.h"
#include "platform/gfx/RecordingSurface.h"

namespace {

TEST(RecordingSurfaceTest, RecordsFillsWithPaintBoundsAndLayer) {
  gfx::RecordingSurface surface;
  NVGcontext* vg = surface.createContext(0);
  ASSERT_NE(vg, nullptr);
  gfx::Framebuffer* layer = surface.createFramebuffer(vg, 40, 30, 0);
  ASSERT_NE(layer, nullptr);

  surface.bindFramebuffer(layer);
  nvgBeginFrame(vg, 40, 30, 1);
  nvgBeginPath(vg);
  nvgRect(vg, 2, 3, 10, 20);
  nvgFillColor(vg, nvgRGBAf(1, 0, 0, 1));
  // NanoVG multiplies global alpha into the paint when the fill is issued, so setting it after the
  // colour still gives 1 × 0.5.
  nvgGlobalAlpha(vg, 0.5f);
  nvgFill(vg);
  nvgEndFrame(vg);
  surface.bindFramebuffer(nullptr);

  const auto draws = surface.drawsTo(layer->image);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].kind, gfx::RecordedCall::Kind::Fill);
  EXPECT_FLOAT_EQ(draws[0].paint.innerColor.r, 1);
  EXPECT_FLOAT_EQ(draws[0].paint.innerColor.a, 0.5f);  // global alpha reaches the paint
  EXPECT_NEAR(draws[0].bounds[0], 2, 1);
  // The fourth bound is the bottom edge, 3 + 20 = 23, not the height.
  EXPECT_NEAR(draws[0].bounds[3], 23, 1);
  // Image 0 is the screen, which must not receive the layer's fill.
  EXPECT_TRUE(surface.drawsTo(0).empty());

  surface.deleteFramebuffer(layer);
  EXPECT_EQ(surface.liveFramebuffers(), 0);
  surface.deleteContext(vg);
}

TEST(ColorTest, HsbConvertsToRgb) {
  // Hue is a fraction of a turn: 30/360 lies halfway from red to yellow, so green is 0.5. With
  // saturation 0 the hue drops out, and an alpha of 1.5 comes back unclamped.
  struct Case {
    gfx::Color color;
    std::array<double, 4> rgba;
  } cases[] = {
      {gfx::Color::deviceHSB(0, 1, 1, 1), {1, 0, 0, 1}},
      {gfx::Color::deviceHSB(1.0 / 3, 1, 1, 0.5), {0, 1, 0, 0.5}},
      {gfx::Color::calibratedHSB(30.0 / 360, 1, 1), {1, 0.5, 0, 1}},
      {gfx::Color::calibratedHSB(0.7, 0, 0.25), {0.25, 0.25, 0.25, 1}},
      {gfx::Color::calibratedHSB(1.0, 1, 0.8), {0.8, 0, 0, 1}},  // a full turn is red again
      {gfx::Color::calibratedRGB(0.2, 0.4, 0.6, 1.5), {0.2, 0.4, 0.6, 1.5}},
  };
  for (const auto& c : cases) {
    const auto rgba = c.color.toSRGB();
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rgba[i], c.rgba[i], 1e-9) << i;
  }
}

}  // namespace
