/*
 * Starts the logic on the standard preference store and checks the palette its colour controller
 * then offers: a few fixed colours, and the lookup from a note index to the colour of its pitch
 * class.
 */
#include <gtest/gtest.h>

#include "engine/core/QMSLogic.h"
#include "platform/base/UserDefaults.h"

namespace {

TEST(QMSColorControllerTest, StartUpFillsThePaletteAndPitchClassesPickTheirColours) {
  base::UserDefaults defaults(base::UserDefaults::standardPath());
  QMSLogic logic;
  logic.InitializeLogic(defaults);
  const QMSColorController* colors = logic.qms_colors();
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(colors->qms_k_hue(), static_cast<float>(150.0 / 360));
  EXPECT_EQ(colors->qms_k_sat(), 1);
  EXPECT_EQ(colors->qms_k_lum(), 0);
  EXPECT_FALSE(colors->qms_color_bs());
  EXPECT_FALSE(colors->qms_color_es());
  EXPECT_EQ(colors->qms_color_scroller(), QMSColor::hsb(0, 0, 0, 0.5));
  EXPECT_EQ(colors->qms_color_ds(), QMSColor::hsb(static_cast<float>(229.0 / 360), 0.7, 1, 1));

  // The remainder by twelve keeps the sign of the index: 130 leaves 10, -12 leaves 0, but -1 and
  // -13 leave -1, which is no pitch class and gets the label colour.
  struct Case {
    long index;
    const std::optional<QMSColor>& expected;
  } cases[] = {
      {0, colors->qms_color_c()},   {12, colors->qms_color_c()},          {13, colors->qms_color_cs()},
      {11, colors->qms_color_b()},  {-1, colors->qms_color_lightLabel()}, {-12, colors->qms_color_c()},
      {130, colors->qms_color_as()}, {-13, colors->qms_color_lightLabel()},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.expected) << c.index;
    // Addresses are compared, so a different member that happens to hold an equal colour does not
    // pass.
    EXPECT_EQ(&colors->qms_note_color_code(c.index), &c.expected) << c.index;
  }
  // Each pitch class has a colour of its own apart from G, which shares the orange.
  EXPECT_EQ(colors->qms_color_g(), colors->qms_color_orange());
  EXPECT_NE(colors->qms_color_c(), colors->qms_color_cs());
}

}  // namespace
