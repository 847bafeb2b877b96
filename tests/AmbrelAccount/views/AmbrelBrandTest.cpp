/*
 * Checks the drawing geometry, fonts, colours and texts of the brand views as plain numbers, then
 * drives the live header and its animated backdrop in an event loop. The geometry tests call
 * static functions and compare the rectangles they return, so they need no window. The widget
 * tests run on a fixture that supplies an account and settings of their own, and they pump events
 * because long presses and frames arrive by timer. The backdrop takes its time from a replaceable
 * clock, which lets a test hold a picture still or step it across one key change.
 */
#include <QBuffer>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "AmbrelAccount/views/AmbrelAppHeader.h"
#include "AmbrelAccount/views/AmbrelAppInfo.h"
#include "AmbrelAccount/views/AmbrelBackdrops.h"
#include "AmbrelAccount/views/AmbrelFont.h"
#include "AmbrelAccount/views/AmbrelMark.h"
#include "AmbrelAccount/views/AmbrelSignature.h"
#include "AmbrelAccount/views/GoogleGMark.h"
#include "tests/AmbrelAccount/views/ViewTestSupport.h"

namespace {

using namespace AmbrelFont;

// Compares each part with a tolerance of 1e-9, because the expected values are products of
// fractions that floating point may round differently.
void expectRect(const QRectF& r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.x(), x, 1e-9);
  EXPECT_NEAR(r.y(), y, 1e-9);
  EXPECT_NEAR(r.width(), w, 1e-9);
  EXPECT_NEAR(r.height(), h, 1e-9);
}

TEST(AmbrelBrandTest, MarkIsLaidOutOnTheSixtyFourGrid) {
  for (double size : {64.0, 40.0}) {
    SCOPED_TRACE(size);
    const double u = size / 64;
    const auto g = AmbrelMark::geometry(size);
    expectRect(g.square, 0, 0, 64 * u, 64 * u);
    EXPECT_NEAR(g.squareRadius, 15 * u, 1e-9);
    expectRect(g.dot, 26 * u, 11 * u, 12 * u, 12 * u);
    expectRect(g.stem, 26.5 * u, 27 * u, 11 * u, 25 * u);
    EXPECT_NEAR(g.stemRadius, 5.5 * u, 1e-9);
  }
  const auto small = AmbrelMark::geometry(40);
  EXPECT_NEAR(small.dot.x(), 26 * 0.625, 1e-9);
}

TEST(AmbrelBrandTest, GoogleMarkBarAndRingFollowTheShorterSide) {
  // For a side of 18 the outer radius is 0.4 * 18 = 7.2 and the thickness 0.42 * 7.2 = 3.024. The
  // bar is centred on y = 9, ends at the outer edge 16.2, and starts 0.05 of a thickness left of
  // the centre so that it overlaps the middle slightly.
  const QRectF bar = GoogleGMark::bar(QRectF(0, 0, 18, 18));
  expectRect(bar, 9 - 0.05 * 3.024, 9 - 1.512, 7.2 + 0.05 * 3.024, 3.024);
  // A wide frame: the ring is sized by the height and stays centred.
  const QRectF wide = GoogleGMark::bar(QRectF(0, 0, 60, 18));
  EXPECT_NEAR(wide.right(), 30 + 7.2, 1e-9);
  // The ring stays open between 316 and 360 degrees: the point at 338 degrees
  // on the ring's middle is in no segment.
  const QRectF r(0, 0, 18, 18);
  // 4.176 is the inner radius, 7.2 - 3.024, so mid is 5.688, halfway through the ring. With y
  // growing downwards the angles run clockwise from the right, and 338 degrees lands at about
  // (14.27, 6.87), up and to the right of the centre.
  const double mid = (7.2 + 4.176) / 2, a = 338 * M_PI / 180;
  const QPointF gap(9 + mid * std::cos(a), 9 + mid * std::sin(a));
  const QPointF inRed(9 + mid * std::cos(270 * M_PI / 180), 9 + mid * std::sin(270 * M_PI / 180));
  bool covered = false;
  for (auto [from, to] : {std::pair{0., 45.}, {45., 140.}, {140., 218.}, {218., 316.}})
    covered = covered || GoogleGMark::arc(r, from, to).contains(gap);
  EXPECT_FALSE(covered);
  // The counterpart to the gap check: without a point that must be inside, arcs that returned
  // empty paths would pass too.
  EXPECT_TRUE(GoogleGMark::arc(r, 218, 316).contains(inRed));
}

TEST(AmbrelBrandTest, FontTableServesManropeByWeightAndStyle) {
  // Qt's font classes need a running application, so it must exist before the faces are loaded.
  viewtest::application();
  ASSERT_TRUE(loadFaces()) << "the Manrope faces are installed by scripts/setup.sh";
  // Six weights share four faces: thin falls back to the regular face and black to the bold one.
  const struct {
    Weight weight;
    const char* face;
  } faces[] = {{Weight::thin, "AvenirNext-Regular"},   {Weight::regular, "AvenirNext-Regular"},
               {Weight::medium, "AvenirNext-Medium"},  {Weight::semibold, "AvenirNext-DemiBold"},
               {Weight::bold, "AvenirNext-Bold"},      {Weight::black, "AvenirNext-Bold"}};
  for (const auto& c : faces) EXPECT_EQ(avenirFace(c.weight), c.face);

  const struct {
    TextStyle style;
    int size;
  } sizes[] = {{TextStyle::largeTitle, 32}, {TextStyle::title, 27},   {TextStyle::title2, 21},
               {TextStyle::title3, 19},     {TextStyle::headline, 16}, {TextStyle::subheadline, 14},
               {TextStyle::body, 16},       {TextStyle::callout, 15},  {TextStyle::footnote, 12},
               {TextStyle::caption, 11},    {TextStyle::caption2, 10}};
  // A named style keeps its table size unscaled, so body is 16 pixels; the 0.95 factor checked
  // below applies to sizes given as a number.
  for (const auto& c : sizes) {
    EXPECT_EQ(styleSize(c.style), c.size);
    EXPECT_NEAR(pixelSize(avenir(c.style)), c.size, 1e-6);
  }
  // Headline without a weight is semibold; a fixed size is 0.95 of the one asked.
  const QFont headline = avenir(TextStyle::headline);
  EXPECT_EQ(headline.weight(), QFont::DemiBold);
  EXPECT_EQ(avenir(TextStyle::caption, Weight::bold).weight(), QFont::Bold);
  EXPECT_NEAR(pixelSize(avenir(10, Weight::medium)), 9.5, 1e-6);
  // The program's own registered faces, not whatever the desktop maps the name to.
  EXPECT_TRUE(QFontInfo(headline).family().contains("Manrope")) << QFontInfo(headline).family().toStdString();
}

TEST(AmbrelBrandTest, SignatureStylesAndTheKeyboardDrawing) {
  const auto own = AmbrelSignature::style("tolvane");
  EXPECT_EQ(own.accent, QColor(224, 50, 46));
  EXPECT_EQ(own.second, QColor(242, 242, 242));
  EXPECT_EQ(own.background, QColor(21, 23, 29));
  // An empty or unknown slug gets the shared colours but keeps its own slug in the result.
  for (const char* other : {"", "someone-else"}) {
    const auto s = AmbrelSignature::style(other);
    EXPECT_EQ(s.slug, other);
    EXPECT_EQ(s.accent, QColor(0x8F, 0x86, 0xE8));
    EXPECT_EQ(s.second, QColor(0x4B, 0x3F, 0xC4));
    EXPECT_EQ(s.background, QColor(0x15, 0x17, 0x1D));
  }

  // A width of 420 gives 21 white keys a pitch of 20, three octaves of seven, with five black keys
  // in each. White key 0 leaves 1 free on both sides (x 1, width 18), and its bottom, 42 + 84 =
  // 126, runs past the height of 120.
  const auto board = AmbrelSignature::keyboard(QSizeF(420, 120), 0);
  ASSERT_EQ(board.white.size(), 21u);
  ASSERT_EQ(board.black.size(), 15u);
  std::vector<int> lit;
  for (int i = 0; i < 21; ++i)
    if (board.white[i].lit) lit.push_back(i);
  EXPECT_EQ(lit, (std::vector<int>{1, 4, 11, 14}));
  expectRect(board.white[0].rect, 1, 42, 18, 84);
  // The white key that each black key follows. The missing 2, 6, 9, 13, 16 and 20 are the places
  // in each octave with no black key. A black key 12 wide is centred on the boundary after its
  // white key: for 0 that boundary is 20, so it spans 14 to 26.
  const int after[] = {0, 1, 3, 4, 5, 7, 8, 10, 11, 12, 14, 15, 17, 18, 19};
  for (int j = 0; j < 15; ++j) expectRect(board.black[j], (after[j] + 1) * 20 - 6, 42, 12, 0.39 * 120);
  // The lit pattern travels with time.
  EXPECT_NE(AmbrelSignature::keyboard(QSizeF(420, 120), 1.0).white[1].lit, true);

  const auto wave = AmbrelSignature::waveform(QSizeF(300, 80), 12.5);
  // 241 points bound 240 steps, and the end points must lie exactly on the left and right edges.
  ASSERT_EQ(wave.size(), 241u);
  EXPECT_DOUBLE_EQ(wave.front().x(), 0);
  EXPECT_DOUBLE_EQ(wave.back().x(), 300);
}

TEST(AmbrelBrandTest, GlyphCopiesSitAtTheTrailingSide) {
  const auto copies = AmbrelGlyphBackdrop::copies(QSizeF(460, 120));
  ASSERT_EQ(copies.size(), 3u);
  // The copies are squares of 1.6 * 120 = 192. Each one moves 0.42 of a side left and 0.12 down:
  // the first is at x 277.6, y -34.56 and the third at x 116.32, y 11.52. The first therefore
  // extends 9.6 past the right edge of 460 and is cut by the top.
  const double s = 192;
  const double opacity[] = {0.22, 0.14, 0.08};
  for (int i = 0; i < 3; ++i) {
    expectRect(copies[i].rect, 460 - s * (0.95 + 0.42 * i), s * (0.12 * i - 0.18), s, s);
    EXPECT_DOUBLE_EQ(copies[i].opacity, opacity[i]);
  }
}

TEST(AmbrelBrandTest, AppNameAndVersionLineFollowOneRule) {
  // The name falls back from the display name to the slug and then to a fixed word. The build
  // number gets its parentheses only when it is not empty, while an empty version still leaves its
  // space, which is why "Version  (7)" has two.
  const struct {
    AmbrelAppInfo info;
    const char* name;
    const char* version;
  } cases[] = {
      {{"Tolvane Live", "tolvane", "1.2", "345", ""}, "Tolvane Live", "Version 1.2 (345)"},
      {{"", "tolvane", "1.2", "", ""}, "tolvane", "Version 1.2"},
      {{"", "", "", "", ""}, "Tolvane", "Version "},
      {{"", "", "", "7", ""}, "Tolvane", "Version  (7)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.info.appName(), c.name);
    EXPECT_EQ(c.info.versionLine(), c.version);
  }
}

class AmbrelHeaderTest : public viewtest::AccountViewTest {};

TEST_F(AmbrelHeaderTest, LongPressFlipsTheVariantForEveryBand) {
  AmbrelAppHeader band(account);
  // This band is neither shown nor pressed, so it can change only by following the setting that
  // the pressed band stores.
  AmbrelAppHeader other(account);
  band.resize(460, 120);
  band.show();
  other.resize(460, 120);
  ASSERT_TRUE(spin([&] { return band.isVisible(); }));
  EXPECT_FALSE(band.showsGlyphs());

  // The two moves fix how distance is measured: (12, 0) cancels the press, but (6, 6), about 8.5
  // in a straight line, does not. Adding the axes would give 12 for both. A stored value that is
  // neither A nor B is treated as A and so flips to B.
  const struct {
    const char* name;
    std::optional<std::string> stored;
    bool hold;
    QPoint moveBy;
    std::string after;
  } cases[] = {
      {"held", "A", true, {}, "B"},
      {"held again", "B", true, {}, "A"},
      {"released at once", "A", false, {}, "A"},
      {"moved away", "A", true, {12, 0}, "A"},
      {"moved a little", "A", true, {6, 6}, "B"},
      {"unknown value", "C", true, {}, "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) AmbrelViewSettings::setHeaderVariant(*c.stored);
    band.rebuild();
    other.rebuild();
    // Waits out the double-click interval so that this press cannot pair with the one from the
    // previous case.
    spin([] { return false; }, std::chrono::milliseconds(QApplication::doubleClickInterval() + 50));
    const QPoint at(100, 60);
    QElapsedTimer held;
    // Started before the press, so the measured time cannot come out shorter than the real hold.
    held.start();
    QTest::mousePress(&band, Qt::LeftButton, {}, at);
    if (!c.moveBy.isNull()) {
      // A move during a drag names no button as its cause but reports the left one as held, so the
      // event is built by hand with both values.
      QMouseEvent move(QEvent::MouseMove, QPointF(at + c.moveBy), QPointF(band.mapToGlobal(at + c.moveBy)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&band, &move);
    }
    if (!c.hold) QTest::mouseRelease(&band, Qt::LeftButton, {}, at);
    const std::string before = AmbrelViewSettings::headerVariant();
    // The button is still down here in the held cases, so the flip has to come from the timer and
    // not from the release. Cases that must not flip use the full two seconds.
    const bool flipped = spin([&] { return AmbrelViewSettings::headerVariant() != before; }, std::chrono::seconds(2));
    if (flipped) {
      EXPECT_GE(held.elapsed(), AmbrelAppHeader::kLongPressMs - 1) << "a press shorter than half a second";
    }
    if (c.hold) QTest::mouseRelease(&band, Qt::LeftButton, {}, at + c.moveBy);
    // Read after the release, which must not flip the variant a second time. No rebuild is called
    // since the press, so both bands have to pick up the change themselves.
    EXPECT_EQ(AmbrelViewSettings::headerVariant(), c.after);
    EXPECT_EQ(band.showsGlyphs(), c.after == "B");
    EXPECT_EQ(other.showsGlyphs(), c.after == "B");
  }
}

TEST_F(AmbrelHeaderTest, SignatureBackdropRunsAtMostThirtyHertzAndOnlyWhileShown) {
  AmbrelSignatureBackdrop moving(AmbrelSignature::style("tolvane"), true);
  AmbrelSignatureBackdrop still(AmbrelSignature::style("tolvane"), false);
  // At most 30 frames a second means at least 33.3 ms between frames.
  EXPECT_GE(AmbrelSignatureBackdrop::kFrameInterval, 1000.0 / 30);
  EXPECT_FALSE(moving.animating());
  moving.resize(200, 80);
  still.resize(200, 80);
  moving.show();
  still.show();
  ASSERT_TRUE(spin([&] { return moving.isVisible() && still.isVisible(); }));
  EXPECT_TRUE(moving.animating());
  EXPECT_FALSE(still.animating());
  // A still backdrop ignores its clock and stays at the picture for time 0.
  still.setClock([] { return 1234.0; });
  EXPECT_EQ(still.drawingTime(), 0.0);
  moving.hide();
  EXPECT_FALSE(moving.animating());
  // A band hidden with its window stops its backdrop too.
  auto* band = new AmbrelAppHeader(account);
  band->resize(460, 120);
  band->show();
  ASSERT_TRUE(spin([&] { return band->isVisible(); }));
  // The cast also proves which backdrop the band shows by default. Below, only the band is hidden,
  // so the backdrop has to stop through its parent.
  auto* backdrop = dynamic_cast<AmbrelSignatureBackdrop*>(band->backdrop());
  ASSERT_NE(backdrop, nullptr);
  EXPECT_TRUE(backdrop->animating());
  band->hide();
  EXPECT_FALSE(backdrop->animating());
  delete band;
}

// Key 0 of the keyboard lights at t = 0.8005 s and no other key changes
// between 0.79 and 0.81 s.
TEST(AmbrelBrandTest, TheKeyboardDrawingChangesOnlyWhereAKeyLitOrWentOut) {
  const QSizeF size(460, 120);
  const auto keys = AmbrelSignature::keyboard(size, 0.81);
  // An empty list means that nothing needs repainting, while no list at all means that the whole
  // picture does. Going back in time must report the same key as going forward.
  const struct {
    const char* slug;
    double from, to;
    std::optional<std::vector<QRectF>> changed;
  } cases[] = {
      {"tolvane", 0.79, 0.795, std::vector<QRectF>{}},
      {"tolvane", 0.79, 0.81, std::vector<QRectF>{keys.white[0].rect}},
      {"tolvane", 0.81, 0.79, std::vector<QRectF>{keys.white[0].rect}},
      {"tolvane", 0.81, 10000.81, std::vector<QRectF>{}},  // the drawing's time wraps at 10000 s
      {"other", 0.79, 0.795, std::nullopt},                 // the waveform moves everywhere
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.slug) + " " + std::to_string(c.from) + " to " + std::to_string(c.to));
    EXPECT_EQ(AmbrelSignature::changes(c.slug, size, c.from, c.to), c.changed);
  }
  // Confirms what the table relies on: key 0 is dark at 0.79 and lit at 0.81.
  EXPECT_FALSE(AmbrelSignature::keyboard(size, 0.79).white[0].lit);
  EXPECT_TRUE(keys.white[0].lit);
}

// The regions the widget was asked to paint.
struct PaintRegions : QObject {
  std::vector<QRegion> regions;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
    // Returning false passes the event on, so the widget still paints while it is watched.
    return false;
  }
};

TEST_F(AmbrelHeaderTest, TheSignatureBackdropRepaintsOnlyTheKeyThatChangedAndNothingWhileNoneDoes) {
  AmbrelSignatureBackdrop backdrop(AmbrelSignature::style("tolvane"), true);
  double now = 0.79;
  // The clock reads now by reference, so each assignment below moves the backdrop's time.
  backdrop.setClock([&now] { return now; });
  backdrop.resize(460, 120);
  PaintRegions paints;
  backdrop.installEventFilter(&paints);
  backdrop.show();
  // Its first picture, whenever a loaded machine gets to it.
  ASSERT_TRUE(spin([&] { return !paints.regions.empty(); }, std::chrono::seconds(30)));
  // Lets late paints from showing the widget arrive before the list is cleared; otherwise they
  // would count as repaints.
  settle();
  paints.regions.clear();
  EXPECT_EQ(backdrop.drawingTime(), 0.79);

  // Ten frames' time with the picture unchanged.
  now = 0.795;
  spin([] { return false; }, std::chrono::milliseconds(10 * AmbrelSignatureBackdrop::kFrameInterval));
  EXPECT_TRUE(paints.regions.empty());
  // The drawing time stays at the last painted picture when a frame changes nothing, so the next
  // comparison runs from 0.79 and not from 0.795.
  EXPECT_EQ(backdrop.drawingTime(), 0.79);

  now = 0.81;
  ASSERT_TRUE(spin([&] { return !paints.regions.empty(); }, std::chrono::seconds(30)));
  // The key's rectangle is widened to whole pixels and then by one more on each side, since a
  // repaint region is made of whole pixels.
  const QRect key = AmbrelSignature::keyboard(QSizeF(460, 120), 0.81).white[0].rect.toAlignedRect().adjusted(-1, -1, 1, 1);
  for (const QRegion& region : paints.regions) EXPECT_TRUE(key.contains(region.boundingRect())) << region.boundingRect().x();
  EXPECT_EQ(backdrop.drawingTime(), 0.81);
  backdrop.removeEventFilter(&paints);
}

}  // namespace
