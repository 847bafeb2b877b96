// The timeline drawn by Mesa's software GL: bars where the geometry puts them
// in the colours given, the played part and the playhead, the cached layer
// composited equal to a direct draw on a fractional origin, and the golden.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "tests/ui/GLScene.h"
#include "tests/ui/GoldenImage.h"
#include "tests/ui/TimelineTestSupport.h"
#include "ui/vector/TLNVGTimeline.h"
#include "ui/vector/TLTimelineDraw.h"

namespace {

using uitest::notesOf;

// The same picture with no cached layer: every bar drawn each frame.
class DirectTimeline : public TLNVGWidget {
 public:
  DirectTimeline(QRectF frame, TLTimelineNotes::Ptr notes, double playhead)
      : TLNVGWidget(frame), notes_(std::move(notes)), playhead_(playhead) {}
  void drawInContext(NVGcontext* vg) override {
    TLTimelineStyle style;
    style.position = playhead_;
    TLTimelineDraw(vg, notes_, float(frame().width()), float(frame().height()), style);
  }

 private:
  TLTimelineNotes::Ptr notes_;
  double playhead_;
};

struct Rgb {
  int r, g, b;
};
Rgb at(const QImage& image, double x, double y) {
  const QRgb p = image.pixel(int(x), int(y));
  return {qRed(p), qGreen(p), qBlue(p)};
}

class Mesa22_3_6TimelinePixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
    uitest::displayApplication();
  }
};

TEST_F(Mesa22_3_6TimelinePixelTest, BarsPlayedPartAndPlayheadLandWhereTheGeometrySaysAndTheCacheEqualsADirectDraw) {
  // Rows 60 to 67 at 7.25 units; 4 s on 268 units.
  const auto notes = notesOf({{0, 1, 60}, {1, 1, 64}, {2, 2, 67}});
  const QRectF frame(10.3, 9.6, 280, 62);  // off the pixel grid on purpose
  const double playhead = 3;
  const bool update = qEnvironmentVariableIsSet("TOLVANE_UPDATE_GOLDENS");

  uitest::GLScene cached(QSize(300, 80));
  if (!update && uitest::mesaVersionIn(cached.surface->glVersion()) != uitest::kGoldenMesa)
    GTEST_SKIP() << "goldens are for Mesa " << uitest::kGoldenMesa;
  auto timeline = std::make_shared<TLNVGTimeline>(frame);
  timeline->setTl_dynamic(true);
  timeline->setShowsTime(false);
  timeline->setNotes(notes);
  timeline->setPlayhead(playhead);
  cached.view->root()->addChild(timeline);
  const QImage picture = cached.picture();
  ASSERT_TRUE(timeline->layer().hasImage()) << "the bars came from the cache";
  if (const char* dir = getenv("TOLVANE_SCREENSHOT_DIR")) picture.save(QString(dir) + "/timeline.png");

  const double ox = frame.x() + 6, oy = frame.y() + 2, k = 268 / 4.0, row = 58 / 8.0;
  auto barCentre = [&](double start, double length, int pitch) {
    return QPointF(ox + (start + length * 0.3) * k, oy + (67 - pitch) * row + row / 2);
  };
  for (const auto& [start, length, pitch] : {std::tuple{0.0, 1.0, 60}, {1.0, 1.0, 64}, {2.0, 2.0, 67}}) {
    SCOPED_TRACE(pitch);
    const QPointF c = barCentre(start, length, pitch);
    const Rgb p = at(picture, c.x(), c.y());
    // Orange (1, 0.5, 0); over the played part a little lighter.
    EXPECT_GE(p.r, 250);
    EXPECT_NEAR(p.g, 128, 12);
    EXPECT_LE(p.b, 24);
    // Rows are whole: a row above the bar shows no orange.
    EXPECT_LT(at(picture, c.x(), c.y() - row).r - at(picture, c.x(), c.y() - row).b, 20);
  }
  const double xp = ox + playhead * k;
  const Rgb played = at(picture, ox + 100, oy + 2.5 * row), unplayed = at(picture, xp + 30, oy + 2.5 * row);
  EXPECT_NEAR(played.r, 255 * 0.07, 6);  // white at 0.07 over the black panel
  EXPECT_LE(unplayed.r, 4);
  EXPECT_GE(at(picture, xp, oy + 4 * row).r, 230);  // the playhead
  // The C line at the lower edge of 60's row, where no bar covers it.
  EXPECT_NEAR(at(picture, ox + 150, oy + 8 * row).r, 255 * 0.1, 10);

  uitest::GLScene direct(QSize(300, 80));
  auto plain = std::make_shared<DirectTimeline>(frame, notes, playhead);
  plain->setTl_dynamic(true);
  direct.view->root()->addChild(plain);
  const QImage drawn = direct.picture();
  if (const char* dir = getenv("TOLVANE_SCREENSHOT_DIR")) drawn.save(QString(dir) + "/timeline-direct.png");
  EXPECT_LE(uitest::differing(picture, drawn), 0.002);

  const QString golden = uitest::goldenPath("timeline");
  if (update) {
    QDir().mkpath(QFileInfo(golden).path());
    ASSERT_TRUE(picture.save(golden));
    return;
  }
  const QImage expected(golden);
  ASSERT_FALSE(expected.isNull()) << golden.toStdString();
  EXPECT_LE(uitest::differing(picture, expected.convertToFormat(QImage::Format_RGB32)), 0.001);
}

}  // namespace
