// The top bar of a document window as drawn by Mesa's software GL, with its
// native labels over the scene, against its golden picture (pinned to one
// Mesa version; TOLVANE_UPDATE_GOLDENS=1 writes a new one). With
// TOLVANE_SCREENSHOT_DIR set, the window at both scales is kept there too.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QMainWindow>

#include "platform/base/UserDefaults.h"
#include "platform/gfx/GLSurface.h"
#include "tests/ui/GoldenImage.h"
#include "tests/ui/TimelineTestSupport.h"
#include "tests/ui/TopBarTestSupport.h"
#include "ui/vector/TLNVGBeatLights.h"
#include "ui/vector/TLNVGOverlayLabel.h"
#include "ui/vector/TLNVGUIScale.h"

namespace {

// Waits until the GL surface has stopped drawing (show, expose, overlays)
// and what it drew is in its picture.
void quiet(topbar::Window& w, gfx::GLSurface& surface) {
  int frames = -1;
  for (int i = 0; i < 50 && frames != surface.framesDrawn(); ++i) {
    frames = surface.framesDrawn();
    w.settle();
    testsupport::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    surface.finish();
  }
}

TEST(Mesa22_3_6TopBarPixelTest, TheTopBarMatchesItsGolden) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  base::UserDefaults::standard().remove("TLCompactUI");
  topbar::Doubles doubles;
  topbar::Window w;
  auto* surface = dynamic_cast<gfx::GLSurface*>(&w.host->surface());
  if (!surface) GTEST_SKIP() << "no GL surface on this platform";
  // The first frame compiles the software rasteriser's shaders: seconds on a loaded machine.
  ASSERT_TRUE(testsupport::spinUntil([&] { return surface->framesDrawn() > 0; }, std::chrono::seconds(60)));
  const std::string mesa = uitest::mesaVersionIn(surface->glVersion());
  const bool update = qEnvironmentVariableIsSet("TOLVANE_UPDATE_GOLDENS");
  if (!update && mesa != uitest::kGoldenMesa)
    GTEST_SKIP() << "goldens are for Mesa " << uitest::kGoldenMesa << ", this is " << mesa;

  // A played chord in C major, so the log, the orange label and the key show.
  w.project().qms_set_mode_scale(1);
  w.project().qms_set_mode_scale_note(0);
  doubles.coordinator->notes = {60, 64, 67};
  w.settle();  // the key's refresh first; the chord then stays
  w.top->qms_note_log(topbar::noteOn(67, 90));
  // The metronome on its first beat, long after the click; a take of two notes so far.
  doubles.metronome->beat = 0;
  doubles.metronome->setOn(true);
  w.top->tl_beat_lights->tl_tick();
  doubles.coordinator->recorded = uitest::notesOf({{0, 2, 60}, {2, 2, 72}});
  w.top->tl_session_notes_changed();
  quiet(w, *surface);

  const QImage picture = w.host->grab(QRect(0, 0, 1080, 500)).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(picture.size(), QSize(1080, 500));
  if (const char* dir = getenv("TOLVANE_SCREENSHOT_DIR")) picture.save(QString(dir) + "/top-bar.png");
  auto isOrange = [&](QPointF p) {
    const QRgb c = picture.pixel(p.toPoint());
    return qRed(c) > 240 && std::abs(qGreen(c) - 128) < 16 && qBlue(c) < 24;
  };
  // The lit first beat (cell 18 of 72 from x 320): orange at 0.55 over the red; the second one unlit.
  const QRgb lit = picture.pixel(320 + 9, 28 + 14), unlit = picture.pixel(320 + 27, 28 + 14);
  EXPECT_NEAR(qGreen(lit), 0.55 * 128, 12);
  EXPECT_GT(qRed(lit), 220);
  EXPECT_LT(qGreen(unlit), 20);
  // The take's bars: rows 60 to 72 of 58/13 units, 4 s over 268 units from (766, 292).
  const double row = 58.0 / 13;
  EXPECT_TRUE(isOrange({766 + 1 * 67.0, 292 + 12 * row + row / 2}));
  EXPECT_TRUE(isOrange({766 + 3 * 67.0, 292 + row / 2}));
  EXPECT_FALSE(isOrange({766 + 3 * 67.0, 292 + 12 * row + row / 2}));
  if (update) {
    QDir().mkpath(QFileInfo(uitest::goldenPath("top-bar")).path());
    ASSERT_TRUE(picture.save(uitest::goldenPath("top-bar")));
    return;
  }
  const QImage golden(uitest::goldenPath("top-bar"));
  ASSERT_FALSE(golden.isNull()) << uitest::goldenPath("top-bar").toStdString();
  EXPECT_LE(uitest::differing(picture, golden.convertToFormat(QImage::Format_RGB32)), 0.001);
}

TEST(Mesa22_3_6TopBarPixelTest, ScreenshotsOfTheWindowAtBothScales) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  base::UserDefaults::standard().remove("TLCompactUI");
  topbar::Doubles doubles;
  topbar::Window w;
  w.project().qms_set_mode_scale(1);
  w.project().qms_set_mode_scale_note(9);
  doubles.coordinator->notes = {57, 60, 64};
  w.top->qms_note_log(topbar::noteOn(57));
  QWidget* window = w.host->window();
  for (double scale : {1.0, 0.5}) {
    w.host->tl_applyUIScale(scale);
    const QSize size(int(1080 * scale), int(580 * scale));
    ASSERT_TRUE(testsupport::spinUntil([&] { return w.host->size() == size; }));
    testsupport::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    const QImage image = window->grab().toImage();
    EXPECT_EQ(image.width(), size.width());
    // The labels follow the scale: the chord label's text is half as high at half scale.
    EXPECT_EQ(w.top->ChordLabel->font().pixelSize(), scale == 1.0 ? 15 : 8);
    if (const char* dir = getenv("TOLVANE_SCREENSHOT_DIR"))
      image.save(QString("%1/top-bar-window-%2.png").arg(dir).arg(scale == 1.0 ? "normal" : "compact"));
  }
  w.host->tl_applyUIScale(1.0);
}

}  // namespace
