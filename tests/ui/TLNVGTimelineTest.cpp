// The timeline's geometry, bars, label and mouse handling, and its cached
// layer, through the recording renderer.

#include <gtest/gtest.h>

#include <QMouseEvent>

#include "platform/gfx/RecordingSurface.h"
#include "tests/ui/TimelineTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/vector/TLNVGStripView.h"
#include "ui/vector/TLNVGTimeline.h"
#include "ui/vector/TLTimelineDraw.h"
#include "ui/vector/TLTimelineLayer.h"

namespace {

using gfx::RecordedCall;
using uitest::notesOf;

// One timeline drawn straight into a recording context.
struct Drawn {
  gfx::RecordingSurface surface;
  NVGcontext* vg = gfx::RecordingSurface::makeContext(surface);
  // The context draws into the surface, so it is deleted here, in the destructor's body, while the
  // surface member still exists.
  ~Drawn() { nvgDeleteInternal(vg); }
  // Clears the recording first, so each result holds the draws of one call. The frame has a pixel
  // ratio of 1, so recorded bounds can be compared directly with timeline units.
  std::vector<RecordedCall> draw(const TLTimelineNotes::Ptr& notes, float w, float h, TLTimelineStyle style = {}) {
    surface.clear();
    nvgBeginFrame(vg, 400, 200, 1);
    TLTimelineDraw(vg, notes, w, h, style);
    nvgEndFrame(vg);
    return surface.drawsTo(0);
  }
};

// Keeps plain fills of one colour. Strokes and image fills are left out, so a cached picture that
// is composited does not pass for a bar.
std::vector<RecordedCall> filledWith(const std::vector<RecordedCall>& calls, float r, float g, float b, float a) {
  std::vector<RecordedCall> out;
  for (const auto& c : calls) {
    const NVGcolor& k = c.paint.innerColor;
    if (c.kind == RecordedCall::Kind::Fill && c.paint.image == 0 && std::abs(k.r - r) < 1e-3f &&
        std::abs(k.g - g) < 1e-3f && std::abs(k.b - b) < 1e-3f && std::abs(k.a - a) < 1e-3f)
      out.push_back(c);
  }
  return out;
}

TEST(TLTimelineTest, GeometryShowsAtLeastFiveRowsAndHalfASecond) {
  // A span under five rows is widened on both sides, and an odd row goes on top: 60 and 61 need
  // three more, one below and two above, giving 59 to 63. The duration is the latest note end, as
  // in 3 + 1 = 4, but at least 0.5.
  struct Case {
    const char* name;
    TLTimelineNotes::Ptr notes;
    int low, high;
    double duration;
  } cases[] = {
      {"empty: rows 60 to 71", TLTimelineNotes::tl_empty(), 60, 71, 0.5},
      {"all at 64: 62 to 66", notesOf({{0, 2, 64}, {3, 1, 64}}), 62, 66, 4},
      {"60 and 61: 59 to 63", notesOf({{0, 1, 60}, {0.5, 1, 61}}), 59, 63, 1.5},
      {"0.1 s: half a second", notesOf({{0, 0.1, 70}}), 68, 72, 0.5},
      {"a wide span keeps it", notesOf({{0, 1, 30}, {1, 1, 90}}), 30, 90, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TLTimelineGeometry g = tl_geometry(*c.notes, 280, 64);
    EXPECT_EQ(g.lowPitch, c.low);
    EXPECT_EQ(g.highPitch, c.high);
    EXPECT_NEAR(g.duration, c.duration, 1e-6);
    // A height of 64 less 2 units at top and bottom leaves 60 for the rows: 12 rows when empty
    // make 5 units each. The width likewise loses 6 on either side, 280 - 12 = 268.
    EXPECT_FLOAT_EQ(g.rowHeight, 60.0f / (std::max(c.high - c.low, 4) + 1));
    EXPECT_FLOAT_EQ(g.x, 6);
    EXPECT_FLOAT_EQ(g.width, 268);
  }
  // The minimum bar grows with the height as 3 * h / 44 and is held between 3 and 6: a height of
  // 20 would give 1.4 and becomes 3, and 200 would give 13.6 and becomes 6.
  EXPECT_FLOAT_EQ(tl_geometry(*TLTimelineNotes::tl_empty(), 100, 20).minimumBar, 3);
  EXPECT_FLOAT_EQ(tl_geometry(*TLTimelineNotes::tl_empty(), 100, 200).minimumBar, 6);
}

TEST(TLTimelineTest, AnEmptyListDrawsThePanelAndTheLineOfMiddleCOnly) {
  Drawn d;
  // A timeline 3.9 wide or 3 high is too small to draw, and then even the panel is left out.
  EXPECT_TRUE(d.draw(TLTimelineNotes::tl_empty(), 3.9f, 100).empty());
  EXPECT_TRUE(d.draw(notesOf({{0, 1, 60}}), 100, 3).empty());

  TLTimelineStyle style;
  // With a font set a label could be drawn, so its absence below comes from the empty list and not
  // from a missing font.
  style.fontId = 0;
  style.fontSize = 10;
  const auto calls = d.draw(TLTimelineNotes::tl_empty(), 112, 64, style);
  ASSERT_EQ(calls.size(), 2u);  // the panel and the grid: no bars, no label
  EXPECT_EQ(filledWith(calls, 0, 0, 0, 0.24f).size(), 1u);
  ASSERT_EQ(calls[1].kind, RecordedCall::Kind::Stroke);
  // Rows 60 to 71 at 5 units: the lower edge of 60's row.
  EXPECT_NEAR((calls[1].bounds[1] + calls[1].bounds[3]) / 2, 2 + 12 * 5, 0.01);
}

TEST(TLTimelineTest, BarsAreOrangeAndNeverThinnerThanTheMinimum) {
  Drawn d;
  // One 0.1 s note over half a second on 100 units; rows 68 to 72 at 12 units.
  auto bars = filledWith(d.draw(notesOf({{0, 0.1, 70}}), 112, 64), 1, 0.5f, 0, 1);
  ASSERT_EQ(bars.size(), 1u);
  // The recorded bounds lie half a unit inside each edge (the antialiasing fringe).
  EXPECT_NEAR(bars[0].bounds[0], 6, 0.6);
  EXPECT_NEAR(bars[0].bounds[2], 6 + 20, 0.6);
  EXPECT_NEAR(bars[0].bounds[1], 2 + 2 * 12 + 0.5, 0.6);  // 70 is the third row, its bar inset by half a unit
  EXPECT_NEAR(bars[0].bounds[3], 2 + 3 * 12 - 0.5, 0.6);
  // A note of no visible length still gets the minimum bar, 3 x 64/44 units.
  bars = filledWith(d.draw(notesOf({{0, 0.001, 70}}), 112, 64), 1, 0.5f, 0, 1);
  ASSERT_EQ(bars.size(), 1u);
  // Adds back the half unit that the recorded bounds lose at each end. By its time alone the bar
  // would be 0.2 units long.
  EXPECT_NEAR(bars[0].bounds[2] - bars[0].bounds[0] + 1, 3 * 64.0 / 44, 0.01);
}

TEST(TLTimelineTest, APositionPastTheEndStopsAtTheRightEdgeAndTheLabelShowsTheLengthTwice) {
  Drawn d;
  const auto notes = notesOf({{0, 61, 60}});
  TLTimelineStyle style;
  // Far beyond the 61 s of the list. The playhead and the played area must both stop at 6 + 100 =
  // 106, the right end of the usable width.
  style.position = 500;
  const auto calls = d.draw(notes, 112, 64, style);
  const auto played = filledWith(calls, 1, 1, 1, 0.07f);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_NEAR(played[0].bounds[2], 106, 0.6);
  const auto head = filledWith(calls, 1, 1, 1, 0.95f);
  ASSERT_EQ(head.size(), 2u);  // the line and the triangle
  EXPECT_NEAR((head[0].bounds[0] + head[0].bounds[2]) / 2, 106, 0.6);
  EXPECT_EQ(TLTimelineTimeLabel(*notes, 500), "1:01 / 1:01");
  // Parts of a second are cut off, so 30.4 reads 0:30. A negative position below stands for none
  // and leaves just the length.
  EXPECT_EQ(TLTimelineTimeLabel(*notes, 30.4), "0:30 / 1:01");
  EXPECT_EQ(TLTimelineTimeLabel(*notes, -1), "1:01");
  EXPECT_EQ(tl_time(3600), "1:00:00");
  EXPECT_EQ(tl_time(-3), "0:00");
}

// The event's own positions are null. The tests pass the point separately and reuse this event for
// drags and releases too.
QMouseEvent press() { return QMouseEvent(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton, {}); }

TEST(TLTimelineTest, AClickFiresTheActionOnlyWhenReleasedInside) {
  uitest::application();
  auto timeline = std::make_shared<TLNVGTimeline>(QRectF(0, 0, 112, 62));
  EXPECT_FALSE(timeline->tl_wantsMouse());
  int fired = 0;
  timeline->setAction([&](TLNVGTimeline*) { ++fired; });
  EXPECT_TRUE(timeline->tl_wantsMouse());
  auto e = press();
  timeline->tl_mouseDown_at(&e, {10, 10});
  EXPECT_TRUE(timeline->highlighted());
  // x 200 lies outside the 112 wide timeline, so the highlight goes out during the drag, and
  // releasing there does not fire the action.
  timeline->tl_mouseDragged_at(&e, {200, 10});
  EXPECT_FALSE(timeline->highlighted());
  timeline->tl_mouseUp_at(&e, {200, 10});
  EXPECT_EQ(fired, 0);
  timeline->tl_mouseDown_at(&e, {10, 10});
  timeline->tl_mouseUp_at(&e, {10, 10});
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timeline->highlighted());
}

TEST(TLTimelineTest, ScrubbingMovesThePlayheadAndSeeksWhereReleased) {
  uitest::application();
  auto timeline = std::make_shared<TLNVGTimeline>(QRectF(0, 0, 112, 62));
  std::vector<double> seeks;
  timeline->setSeek([&](TLNVGTimeline*, double s) { seeks.push_back(s); });
  EXPECT_FALSE(timeline->tl_wantsMouse());  // nothing to seek in
  timeline->setNotes(notesOf({{0, 4, 60}}));
  ASSERT_TRUE(timeline->tl_wantsMouse());
  auto e = press();
  // x 31 is 25 units into the 100 usable ones, a quarter of the 4 s list, so the position is 1.
  timeline->tl_mouseDown_at(&e, {31, 10});
  EXPECT_TRUE(timeline->tl_scrubbing());
  EXPECT_DOUBLE_EQ(timeline->scrubPosition(), 1);
  timeline->setPlayhead(3);  // playback reports go on while the user scrubs
  // Positions are held within the list: a drag left of the start gives 0, and the release at x 500
  // below gives 4. A drag moves the position without seeking.
  timeline->tl_mouseDragged_at(&e, {-40, 10});
  EXPECT_DOUBLE_EQ(timeline->scrubPosition(), 0);
  EXPECT_TRUE(seeks.empty());
  timeline->tl_mouseUp_at(&e, {500, 10});
  EXPECT_FALSE(timeline->tl_scrubbing());
  // One seek for the whole gesture, at the point of release and not at the last drag. The playhead
  // takes that value too, in place of the 3 reported meanwhile.
  EXPECT_EQ(seeks, std::vector<double>{4});
  EXPECT_DOUBLE_EQ(timeline->playhead(), 4);
}

struct StripScene {
  gfx::RecordingSurface* surface;
  std::unique_ptr<TLNVGStripView> strip;
  StripScene() {
    uitest::application();
    auto recording = std::make_unique<gfx::RecordingSurface>();
    // The pointer is taken before ownership moves into the strip. It is valid as long as the strip
    // lives and must not be used after strip.reset().
    surface = recording.get();
    strip = std::make_unique<TLNVGStripView>(QRectF(0, 0, 432, 76), std::move(recording));
    strip->show();
    // A window is exposed some time after show(), so this waits for it before draining the first
    // frames.
    testsupport::spinUntil([&] { return strip->windowHandle() && strip->windowHandle()->isExposed(); });
    uitest::drain();
  }
};

TEST(TLNVGStripViewTest, TheTimelineSitsInsideTheRedStripWhateverTheInterfaceScale) {
  StripScene s;
  // The margins are 8 units left and right and 6 above and below: 432 - 16 = 416 and 76 - 12 = 64.
  // After the resize the same margins give 284 by 48.
  EXPECT_EQ(s.strip->timeline()->frame(), QRectF(8, 6, 416, 64));
  EXPECT_TRUE(s.strip->timeline()->tl_dynamic());
  s.strip->tl_applyUIScale(0.5);
  uitest::drain();
  EXPECT_EQ(s.strip->size(), QSize(432, 76));
  EXPECT_DOUBLE_EQ(s.strip->uiScale(), 1);
  s.strip->resize(300, 60);
  uitest::drain();
  EXPECT_EQ(s.strip->timeline()->frame(), QRectF(8, 6, 284, 48));
}

TEST(TLNVGStripViewTest, BarsAreRenderedOnceAndCompositedUntilTheListChanges) {
  StripScene s;
  auto& timeline = *s.strip->timeline();
  timeline.setNotes(notesOf({{0, 1, 60}, {1, 1, 64}}));
  uitest::drain();
  const TLTimelineLayer& layer = timeline.layer();
  ASSERT_TRUE(layer.hasImage());
  EXPECT_EQ(layer.renders(), 1);
  s.surface->clear();
  for (double p : {0.5, 1.0, 1.5}) {
    timeline.setPlayhead(p);
    // Draining after each position gives each its own frame. Without it the three changes could
    // merge into one, and fewer than three composites would be found.
    uitest::drain();
  }
  EXPECT_EQ(layer.renders(), 1);
  const auto screen = s.surface->drawsTo(0);
  int composites = 0;
  for (const auto& c : screen) composites += c.kind == RecordedCall::Kind::Fill && c.paint.image == layer.image();
  EXPECT_TRUE(filledWith(screen, 1, 0.5f, 0, 1).empty());  // no bar drawn on the screen
  EXPECT_GE(composites, 3);
  timeline.setNotes(notesOf({{0, 1, 62}}));
  uitest::drain();
  EXPECT_EQ(layer.renders(), 2);
}

TEST(TLNVGStripViewTest, LayersGiveTheirImagesBackWithTheContextAndTheLiveSetKeepsNoFreedOne) {
  StripScene s;
  s.strip->timeline()->setNotes(notesOf({{0, 1, 60}}));
  uitest::drain();
  const int base = s.surface->liveFramebuffers();
  {
    // A second timeline in the same scene goes away between frames.
    gfx::RecordingSurface& surface = *s.surface;
    TLTimelineLayer layer;
    // Draws at once instead of waiting for the event loop, so that the strip's context exists for
    // the layer prepared by hand below.
    surface.renderNow();  // a frame, so the context is current
    NVGcontext* vg = s.strip->vg();
    ASSERT_NE(vg, nullptr);
    layer.tl_prepare_notes_size_origin_scale_pixelRatio(vg, &surface, notesOf({{0, 2, 61}}), 100, 40, 0, 0, 1, 2);
    ASSERT_TRUE(layer.hasImage());
    EXPECT_EQ(surface.liveFramebuffers(), base + 1);
    // Two are the strip's own layer and this one. The count is kept for the whole class, so a
    // layer left alive elsewhere would change it.
    EXPECT_EQ(TLTimelineLayer::tl_live_layers(), 2);
  }
  EXPECT_EQ(TLTimelineLayer::tl_live_layers(), 1);
  // Not deleted outside a frame: it waits for the next one.
  EXPECT_EQ(s.surface->liveFramebuffers(), base + 1);
  EXPECT_EQ(TLTimelineLayer::tl_retired_images(), 1);
  // Retired images are deleted in the course of a frame, so one is requested here and run by the
  // drain.
  s.strip->tl_setNeedsRender();
  uitest::drain();
  EXPECT_EQ(s.surface->liveFramebuffers(), base);
  EXPECT_EQ(TLTimelineLayer::tl_retired_images(), 0);

  // Losing the context takes every layer's image with it; the next frame makes a new one.
  s.surface->loseContext();
  // The live set empties as soon as the context is lost, without a frame in between. The strip
  // then redraws during the drain with no request from the test.
  EXPECT_EQ(TLTimelineLayer::tl_live_layers(), 0);
  EXPECT_FALSE(s.strip->timeline()->layer().hasImage());
  uitest::drain();
  EXPECT_TRUE(s.strip->timeline()->layer().hasImage());
  s.strip.reset();
  EXPECT_EQ(TLTimelineLayer::tl_live_layers(), 0);
}

TEST(TLNVGStripViewTest, WithoutAnImageTheBarsAreDrawnDirectly) {
  StripScene s;
  // Set before the notes arrive, so the layer's first attempt to get a framebuffer for them
  // already fails and the bars have to go straight to the screen.
  s.surface->setFailFramebuffers(true);
  s.strip->timeline()->setNotes(notesOf({{0, 1, 60}}));
  s.surface->clear();
  uitest::drain();
  EXPECT_FALSE(s.strip->timeline()->layer().hasImage());
  EXPECT_EQ(filledWith(s.surface->drawsTo(0), 1, 0.5f, 0, 1).size(), 1u);
}

}  // namespace
