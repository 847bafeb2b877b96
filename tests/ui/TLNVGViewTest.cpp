/*
 * Drives a TLNVGView over a recording surface and reads back what it drew. Most tests build a
 * Scene, change a widget or ask for a redraw, turn the event loop with uitest::drain so that the
 * queued frame runs, and then compare frame counts, static passes and recorded draws. A widget's
 * draws are found by its mark number: 0.1 is the static background and 0.2 the dynamic meter.
 * Draws to target 0 reach the screen, draws to the static image fill the cached layer. Later tests
 * cover scaling, mouse routing and fonts, ending with a font collection assembled byte by byte.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <fstream>
#include <iterator>

#include "platform/base/NotificationCenter.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/support/QtSpin.h"
#include "tests/support/TestFolders.h"
#include "platform/gfx/FontLibrary.h"
#include "platform/gfx/Sfnt.h"
#include "ui/vector/TLNVGDrawing.h"
#include "ui/vector/TLNVGUIScale.h"
#include "ui/vector/TLNVGView.h"

namespace {

using uitest::marked;
using uitest::MarkWidget;
using uitest::Scene;

// Twenty requests, half to the view and half through a widget, are queued before the loop turns
// once. Requests must therefore be merged across both routes, not just within one.
TEST(TLNVGViewTest, TenRequestsInOneTurnGiveOneFrame) {
  Scene s;
  const int before = s.frames();
  for (int i = 0; i < 10; ++i) s.view->tl_setNeedsRender();
  for (int i = 0; i < 10; ++i) s.meter->setNeedsDisplay();
  uitest::drain();
  EXPECT_EQ(s.frames(), before + 1);
}

TEST(TLNVGViewTest, FramesCompositeTheCachedStaticLayerAndRedrawOnlyDynamicWidgets) {
  Scene s;
  // Read before the request, so that an unchanged count after the drain shows the layer was reused
  // rather than rebuilt.
  const int passes = s.view->staticPasses();
  s.meter->setNeedsDisplay();
  uitest::drain();
  EXPECT_EQ(s.view->staticPasses(), passes);
  const int layer = s.staticImage();
  // The id has to be above 0: 0 is the screen as a target and -1 means there is no layer.
  ASSERT_GT(layer, 0);
  const auto screen = s.surface->drawsTo(0);
  ASSERT_EQ(screen.size(), 2u);  // the layer's image, then the meter
  EXPECT_EQ(screen[0].paint.image, layer);
  EXPECT_EQ(marked(screen, 0.2f).size(), 1u);
  EXPECT_TRUE(s.surface->drawsTo(layer).empty());

  // Empties the recording, so that the checks below see the draws of the second frame alone.
  s.surface->clear();
  s.background->setNeedsDisplay();
  uitest::drain();
  EXPECT_EQ(s.view->staticPasses(), passes + 1);
  EXPECT_EQ(marked(s.surface->drawsTo(layer), 0.1f).size(), 1u);
  // The meter must stay out of the layer, or its old picture would show beneath the one drawn in
  // each later frame.
  EXPECT_TRUE(marked(s.surface->drawsTo(layer), 0.2f).empty());
}

TEST(TLNVGViewTest, APartialFrameDrawsOnlyTheWidgetsItsRegionMeets) {
  Scene s;
  // One far widget is dynamic and would go to the screen, the other is static and would go into
  // the layer, so both routes are tested. The region used below spans x 10 to 30 and y 10 to 15,
  // while these start at x 150.
  auto far = std::make_shared<MarkWidget>(QRectF(150, 70, 20, 10), 0.3f, true);
  auto farStatic = std::make_shared<MarkWidget>(QRectF(150, 40, 20, 10), 0.4f);
  s.view->root()->addChild(far);
  s.view->root()->addChild(farStatic);
  // Gets both new widgets drawn by a whole frame first; their absence afterwards is then due to
  // the region and not to a first draw still pending.
  s.view->tl_invalidateStatic();
  uitest::drain();
  s.surface->clear();
  // The meter's region alone: the far widgets are neither drawn to the screen
  // nor into the layer; the background under the meter is.
  s.view->tl_invalidateStaticInRect(QRectF(10, 10, 20, 5));
  uitest::drain();
  const int layer = s.staticImage();
  ASSERT_GT(layer, 0);
  EXPECT_EQ(marked(s.surface->drawsTo(0), 0.2f).size(), 1u);
  EXPECT_TRUE(marked(s.surface->drawsTo(0), 0.3f).empty());
  EXPECT_EQ(marked(s.surface->drawsTo(layer), 0.1f).size(), 1u);
  EXPECT_TRUE(marked(s.surface->drawsTo(layer), 0.4f).empty());
  // A whole frame draws them all again.
  s.surface->clear();
  // This request carries no rectangle, so the small region of the frame before must not linger and
  // keep the far widget out.
  s.view->tl_setNeedsRender();
  uitest::drain();
  EXPECT_EQ(marked(s.surface->drawsTo(0), 0.3f).size(), 1u);
  EXPECT_EQ(marked(s.surface->drawsTo(0), 0.2f).size(), 1u);
}

TEST(TLNVGViewTest, NothingRendersWhileHiddenOrMinimisedAndOneFrameFollowsWhenShown) {
  Scene s;
  const int before = s.frames();
  s.view->showMinimized();
  // The window system reports the state through events, so it may come late. The wait is bounded
  // and its result is not checked.
  testsupport::spinUntil([&] { return s.view->isMinimized(); }, std::chrono::milliseconds(500));
  uitest::drain();
  // The base count is taken after the drain, so a frame drawn on the way to being minimised does
  // not count against the view.
  const int minimised = s.frames();
  for (int i = 0; i < 3; ++i) {
    s.view->tl_setNeedsRender();
    uitest::drain();
  }
  EXPECT_EQ(s.frames(), minimised);
  s.view->hide();
  s.view->tl_setNeedsRender();
  uitest::drain();
  EXPECT_EQ(s.frames(), minimised);
  s.view->showNormal();
  // showNormal returns before the window is exposed, and the frame is expected only once it is.
  testsupport::spinUntil([&] { return s.view->windowHandle()->isExposed(); });
  uitest::drain();
  // Four requests were made while nothing could be seen, three minimised and one hidden, yet they
  // add up to a single frame.
  EXPECT_EQ(s.frames(), minimised + 1);
  EXPECT_GE(minimised, before);
}

TEST(TLNVGViewTest, ViewsBelowOnePointDrawNothing) {
  Scene s;
  // One side below a point is enough; the height stays at a normal 50.
  s.view->resize(0, 50);
  uitest::drain();
  s.surface->clear();
  // Renders directly instead of through the queue, so the size check has to hold inside the render
  // itself.
  s.view->tl_renderNow();
  EXPECT_TRUE(s.surface->drawsTo(0).empty());
}

TEST(TLNVGViewTest, ContextFailureIsLoggedOnceAndNeverRetried) {
  // No Scene is built here, and Qt needs the application object before the first widget.
  uitest::application();
  auto recording = std::make_unique<gfx::RecordingSurface>();
  // The view takes ownership of the surface below, so this plain pointer is good only as long as
  // the view lives.
  gfx::RecordingSurface* surface = recording.get();
  surface->setFailContext(true);
  TLNVGView view(QRectF(0, 0, 50, 50), QSizeF(50, 50), std::move(recording));
  view.show();
  view.tl_renderNow();
  // From here a context could be made. The count of 0 below thus shows that the view remembers the
  // failure and does not ask again.
  surface->setFailContext(false);
  view.tl_renderNow();
  EXPECT_EQ(view.vg(), nullptr);
  EXPECT_EQ(surface->contextsMade(), 0);
  const gfx::Font font{"DejaVuSans", 12};
  EXPECT_EQ(view.tl_fontIdFor(&font), -1);
}

TEST(TLNVGViewTest, WithoutAStaticLayerEverythingGoesToTheScreenAndTheNextFrameTriesAgain) {
  Scene s;
  // Losing the context drops the layer that the Scene already had, which forces the next render to
  // ask for a framebuffer and meet the failure set below.
  s.surface->loseContext();
  s.surface->setFailFramebuffers(true);
  s.view->tl_renderNow();
  const auto screen = s.surface->drawsTo(0);
  // Static and dynamic marks both land on the screen, so the picture is whole even without a
  // layer.
  EXPECT_EQ(marked(screen, 0.1f).size(), 1u);
  EXPECT_EQ(marked(screen, 0.2f).size(), 1u);
  EXPECT_EQ(s.staticImage(), -1);
  // Unlike a failed context, a failed framebuffer is not remembered: the next render gets its
  // layer.
  s.surface->setFailFramebuffers(false);
  s.surface->clear();
  s.view->tl_renderNow();
  EXPECT_GT(s.staticImage(), 0);
}

TEST(TLNVGViewTest, LosingTheContextRebuildsNanoVGItsLayerAndFontsAndKeepsDrawing) {
  Scene s;
  const gfx::Font font{"AvenirNext-Regular", 15};
  s.view->tl_renderNow();
  // Registers the font in the first context, so the -1 after the loss shows that ids do not
  // outlive their context.
  EXPECT_GE(s.view->tl_fontIdFor(&font), 0);
  s.surface->loseContext();
  EXPECT_EQ(s.view->vg(), nullptr);
  EXPECT_EQ(s.surface->liveFramebuffers(), 0);
  EXPECT_EQ(s.view->tl_fontIdFor(&font), -1);  // no context: nothing cached
  s.surface->clear();
  uitest::drain();  // the loss asked for a frame
  // One context from before the loss and one made by the frame after it.
  EXPECT_EQ(s.surface->contextsMade(), 2);
  EXPECT_EQ(marked(s.surface->drawsTo(s.staticImage()), 0.1f).size(), 1u);
  EXPECT_GE(s.view->tl_fontIdFor(&font), 0);
}

TEST(TLNVGViewTest, AnimationKeepsTheTimerToTheLaterEndAndRebuildsStaticContentOnlyUntilItsOwnEnd) {
  Scene s;
  const double start = s.now;
  s.view->tl_animateFor_staticContent(0.5, false);
  // The shorter request comes second and must not pull the overall end forward from 0.5 to 0.2; it
  // only sets the end for static content.
  s.view->tl_animateFor_staticContent(0.2, true);
  EXPECT_TRUE(s.view->animationTimerRunning());
  // Runs the frames that the two calls asked for, so they are not counted with the first tick.
  uitest::drain();
  // Times are seconds after the start. Static content ends at 0.2 but is still rebuilt just short
  // of 0.2 + 1/60, about 0.2167, so that its final state reaches the layer; at 0.25 it is left
  // alone. The timer survives a tick at exactly 0.5 and stops at 0.51.
  struct Tick {
    double at;
    bool rebuildsStatic;
    bool timerAfter;
  } ticks[] = {{0.1, true, true}, {0.2 + 1.0 / 60 - 1e-6, true, true}, {0.25, false, true},
               {0.5, false, true}, {0.51, false, false}};
  for (const auto& tick : ticks) {
    // The view's time is set by hand, so the result does not depend on how fast the test runs.
    s.now = start + tick.at;
    const int passes = s.view->staticPasses(), frames = s.frames();
    s.view->tl_animation_tick();
    uitest::drain();
    EXPECT_EQ(s.frames(), frames + 1) << tick.at;  // the last tick still renders
    EXPECT_EQ(s.view->staticPasses(), passes + (tick.rebuildsStatic ? 1 : 0)) << tick.at;
    EXPECT_EQ(s.view->animationTimerRunning(), tick.timerAfter) << tick.at;
  }
}

TEST(TLNVGViewTest, CompactScaleHalvesTheWindowKeepsItsTopLeftAndScalesOverlays) {
  uitest::application();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QWidget;  // stands for the menu bar
  // A fixed height shows that only the view shrinks: at half scale the window is 290 + 20 = 310
  // high, not 300.
  bar->setFixedHeight(20);
  layout->addWidget(bar);
  // The layout gives the view to the window as its child, so the window deletes it.
  auto* view = new TLNVGView(QRectF(0, 0, 1080, 580), QSizeF(1080, 580), std::make_unique<gfx::RecordingSurface>());
  layout->addWidget(view);
  window.resize(1080, 600);
  window.move(30, 40);
  window.show();
  testsupport::spinUntil([&] { return view->size() == QSize(1080, 580); });
  auto* label = new QLabel("120");
  QFont font = label->font();
  font.setPointSizeF(15);
  label->setFont(font);
  // The frame is in scene points at full scale. The view keeps it as the base from which each
  // scale is worked out.
  view->tl_addOverlay_baseFrame(label, QRectF(460, 85, 60, 30));
  const QPoint topLeft = window.pos();

  // Here the scale arrives by notification, further down by a direct call, so both ways in are
  // covered.
  base::NotificationCenter::defaultCenter().post(TLNVGUIScale::kDidChangeNotification, {},
                                                 {{TLNVGUIScale::kScaleKey, std::any(0.5)}});
  testsupport::spinUntil([&] { return view->size() == QSize(540, 290); });
  EXPECT_EQ(view->uiScale(), 0.5);
  EXPECT_EQ(view->size(), QSize(540, 290));
  EXPECT_EQ(window.size(), QSize(540, 310));
  EXPECT_EQ(window.minimumSize(), window.maximumSize());  // the user cannot resize it
  EXPECT_EQ(window.pos(), topLeft);
  EXPECT_EQ(label->geometry(), QRect(230, 43, 30, 15));  // 42.5 rounds to 43
  EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 7.5);
  // From view to scene divides by the scale: 100 / 0.5 = 200 and 50 / 0.5 = 100.
  EXPECT_EQ(view->tl_scenePointFromView({100, 50}), QPointF(200, 100));

  // A scale of zero or less counts as 1. The overlay must return to y 85 exactly; doubling the
  // rounded 43 would give 86, so the base frame has to be used.
  for (double odd : {0.0, -2.0}) {
    view->tl_applyUIScale(odd);
    testsupport::spinUntil([&] { return view->size() == QSize(1080, 580); });
    EXPECT_EQ(view->uiScale(), 1.0);
    EXPECT_EQ(view->size(), QSize(1080, 580));
    EXPECT_EQ(label->geometry(), QRect(460, 85, 60, 30));
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 15);
  }
}

// Records what reaches it.
class Pad : public TLNVGWidget {
 public:
  Pad(QRectF frame, bool firstMouse) : TLNVGWidget(frame), firstMouse_(firstMouse) {}
  bool tl_wantsMouse() const override { return true; }
  bool tl_acceptsFirstMouse() const override { return firstMouse_; }
  void tl_mouseDown_at(QMouseEvent*, QPointF p) override { log.push_back({'d', p}); }
  void tl_mouseDragged_at(QMouseEvent*, QPointF p) override { log.push_back({'m', p}); }
  void tl_mouseUp_at(QMouseEvent*, QPointF p) override { log.push_back({'u', p}); }
  // One entry per event: d for down, m for dragged, u for up, with the point in the pad's own
  // coordinates.
  std::vector<std::pair<char, QPointF>> log;

 private:
  bool firstMouse_;
};

// Delivers the event at once, so the pad's log can be read as soon as this returns. The point is
// in the coordinates of the receiving widget.
void send(QWidget* to, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
  // Qt gives the buttons held after the event, so a release has none left.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, at, to->mapToGlobal(at), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(to, &event);
}

TEST(TLNVGViewTest, MouseGoesToTheWidgetThatWantsItAndDragsFollowItOutside) {
  Scene s;
  auto pad = std::make_shared<Pad>(QRectF(50, 20, 40, 40), false);
  auto inner = std::make_shared<TLNVGWidget>(QRectF(5, 5, 10, 10));  // wants no mouse: its parent gets it
  pad->addChild(inner);
  s.view->root()->addChild(pad);
  QApplication::setActiveWindow(s.view.get());
  // This pad refuses the first click, so a press sent before the window is active would never
  // reach it.
  testsupport::spinUntil([&] { return s.view->isActiveWindow(); });
  ASSERT_TRUE(s.view->isActiveWindow());

  // Falls in the inner widget, which spans 55 to 65 across and 25 to 35 down. The pad gets it as
  // 57 - 50 = 7 and 27 - 20 = 7.
  send(s.view.get(), QEvent::MouseButtonPress, {57, 27});
  // Lies outside the pad, which ends at 90 across and 60 down, but still goes there because the
  // press was taken there: 150 - 50 = 100 and 90 - 20 = 70.
  send(s.view.get(), QEvent::MouseMove, {150, 90});
  send(s.view.get(), QEvent::MouseButtonRelease, {160, 95});
  ASSERT_EQ(pad->log.size(), 3u);
  EXPECT_EQ(pad->log[0], std::make_pair('d', QPointF(7, 7)));
  EXPECT_EQ(pad->log[1], std::make_pair('m', QPointF(100, 70)));
  EXPECT_EQ(pad->log[2], std::make_pair('u', QPointF(110, 75)));

  // A press where nobody wants the mouse clears the tracked widget; right presses do nothing.
  pad->log.clear();
  send(s.view.get(), QEvent::MouseButtonPress, {60, 30}, Qt::RightButton);
  send(s.view.get(), QEvent::MouseButtonPress, {5, 5});
  send(s.view.get(), QEvent::MouseMove, {60, 30});
  send(s.view.get(), QEvent::MouseButtonRelease, {60, 30});
  EXPECT_TRUE(pad->log.empty());

  // At half scale the scene point is the view point doubled.
  s.view->tl_applyUIScale(0.5);
  // View point 30, 15 is scene point 60, 30, which is 10, 10 inside the pad.
  send(s.view.get(), QEvent::MouseButtonPress, {30, 15});
  ASSERT_EQ(pad->log.size(), 1u);
  EXPECT_EQ(pad->log[0].second, QPointF(10, 10));
}

TEST(TLNVGViewTest, APressThatActivatesTheWindowReachesOnlyWidgetsTakingTheFirstClick) {
  Scene s;
  auto refuses = std::make_shared<Pad>(QRectF(0, 0, 50, 50), false);
  auto takes = std::make_shared<Pad>(QRectF(100, 0, 50, 50), true);
  s.view->root()->addChild(refuses);
  s.view->root()->addChild(takes);
  QWidget other;
  other.show();
  // Activation moves to another window, so the next press on the view is one that would activate
  // it.
  QApplication::setActiveWindow(&other);
  testsupport::spinUntil([&] { return other.isActiveWindow(); });
  ASSERT_FALSE(s.view->isActiveWindow());
  send(s.view.get(), QEvent::MouseButtonPress, {10, 10});
  send(s.view.get(), QEvent::MouseButtonRelease, {10, 10});
  EXPECT_TRUE(refuses->log.empty());
  // Makes the view's window inactive again, whatever the press above did, so the second pad is
  // tested under the same condition.
  QApplication::setActiveWindow(&other);
  testsupport::spinUntil([&] { return other.isActiveWindow(); });
  send(s.view.get(), QEvent::MouseButtonPress, {110, 10});
  EXPECT_EQ(takes->log.size(), 1u);
}

TEST(TLNVGViewTest, FontIdsAreSharedPerNameAndFailuresAreCached) {
  Scene s;
  // Ids exist only with a context, so one frame is rendered before asking.
  s.view->tl_renderNow();
  const gfx::Font small{"AvenirNext-Medium", 12}, big{"AvenirNext-Medium", 35}, missing{"NoSuchFace", 12};
  const int id = s.view->tl_fontIdFor(&small);
  EXPECT_GE(id, 0);
  EXPECT_EQ(s.view->tl_fontIdFor(&big), id);
  // NanoVG, given the size, puts the ascender where an em of 35 points has it.
  const auto file = gfx::FontLibrary::shared().fileFor(big.postScriptName);
  ASSERT_TRUE(file);
  const auto face = gfx::FontLibrary::shared().metricsOf(*file);
  ASSERT_TRUE(face);
  nvgFontFaceId(s.view->vg(), id);
  nvgFontSize(s.view->vg(), s.view->tl_fontSizeFor(&big));
  float ascender = 0;
  nvgTextMetrics(s.view->vg(), &ascender, nullptr, nullptr);
  // With an ascender of 800 in an em of 1000 units, for example, the expected value is 35 * 800 /
  // 1000 = 28.
  EXPECT_NEAR(ascender, 35.0 * face->ascender / face->unitsPerEm, 0.05);
  EXPECT_EQ(s.view->tl_fontIdFor(&missing), -1);
  // Asked a second time on purpose: the remembered failure must give the same answer as the first
  // try.
  EXPECT_EQ(s.view->tl_fontIdFor(&missing), -1);
  EXPECT_EQ(s.view->tl_fontIdFor(nullptr), -1);
  EXPECT_EQ(TLNVGView::tl_font_key(small), "AvenirNext-Medium");
  // The face rebuilt from its tables registers as well (the road of collection faces).
  const auto bytes = TLNVGView::tl_sfnt_from_cgfont(small);
  // The header alone takes 12 bytes, so a usable font has to be longer.
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 1);
  // The last argument of nvgCreateFontMem hands the block to NanoVG, which releases it with free.
  // It must therefore come from malloc and must not be freed here.
  auto* memory = static_cast<unsigned char*>(malloc(bytes.size()));
  memcpy(memory, bytes.data(), bytes.size());
  EXPECT_GE(nvgCreateFontMem(s.view->vg(), "rebuilt", memory, int(bytes.size()), 1), 0);
  EXPECT_TRUE(TLNVGView::tl_sfnt_from_cgfont(missing).empty());
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads a big-endian number, as font files store them. There is no bounds check: at + 3 must lie
// inside the vector.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Writes the highest byte first, the reverse of be32: 0x00010000 becomes 0, 1, 0, 0. The four
// bytes must already exist.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

// A font collection of whole font files: each file's table offsets moved by
// where the file starts in the collection.
std::vector<std::uint8_t> collectionOf(const std::vector<std::vector<std::uint8_t>>& fonts) {
  // Twelve bytes of header and a 4-byte offset for each font; with two fonts the first one starts
  // at 20.
  std::vector<std::uint8_t> out(12 + 4 * fonts.size(), 0);
  out[0] = 't', out[1] = 't', out[2] = 'c', out[3] = 'f';
  put32(out, 4, 0x00010000);
  put32(out, 8, std::uint32_t(fonts.size()));
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    while (out.size() % 4) out.push_back(0);
    // Taken after the padding, since the header has to point at the font's first byte.
    const auto start = std::uint32_t(out.size());
    put32(out, 12 + 4 * i, start);
    std::vector<std::uint8_t> font = fonts[i];
    // The table count is a 16-bit number at byte 4 of each font.
    const std::uint32_t tables = (std::uint32_t(font[4]) << 8) | font[5];
    // Table records follow the 12-byte header, 16 bytes each, with the offset at byte 8. Offsets
    // in a collection count from the start of the whole file, so a table at 300 in a font placed
    // at 20 moves to 320.
    for (std::uint32_t t = 0; t < tables; ++t) put32(font, 12 + 16 * t + 8, be32(font, 12 + 16 * t + 8) + start);
    out.insert(out.end(), font.begin(), font.end());
  }
  return out;
}

TEST(TLNVGViewFontTest, ACollectionFaceIsTakenByItsIndexThroughTheRebuiltFile) {
  auto& library = gfx::FontLibrary::shared();
  const auto first = library.fileFor("DejaVuSans"), second = library.fileFor("AvenirNext-Bold");
  ASSERT_TRUE(first && second);
  const std::string path = testsupport::testRoot() + "/pair.ttf";  // a collection whatever its name says
  {
    const auto bytes = collectionOf({readFile(first->path), readFile(second->path)});
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // library reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Only index 0 of a plain font file loads by path. An index above 0, a ttc ending in either
  // case, or an empty path calls for the rebuilt bytes.
  struct Case {
    gfx::FontFile file;
    bool byPath;
  } cases[] = {{{first->path, 0}, true}, {{path, 1}, false}, {{"/fonts/Face.ttc", 0}, false},
               {{"/fonts/Face.TTC", 0}, false}, {{"", 0}, false}};
  for (const auto& c : cases) EXPECT_EQ(TLNVGView::tl_font_loads_from_path(c.file), c.byPath) << c.file.path;

  // The face at index 1 is Manrope Bold, rebuilt from its own tables.
  const auto rebuilt = gfx::buildSfnt(library.tablesOf({path, 1}));
  ASSERT_GT(rebuilt.size(), 12u);
  gfx::RecordingSurface surface;
  NVGcontext* vg = gfx::RecordingSurface::makeContext(surface);
  auto* memory = static_cast<unsigned char*>(malloc(rebuilt.size()));
  memcpy(memory, rebuilt.data(), rebuilt.size());
  const int fromCollection = nvgCreateFontMem(vg, "pair-1", memory, int(rebuilt.size()), 1);
  const int direct = nvgCreateFont(vg, "bold", second->path.c_str());
  const int other = nvgCreateFont(vg, "sans", first->path.c_str());
  ASSERT_GE(fromCollection, 0);
  auto width = [&](int font) {
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, 20);
    return nvgTextBounds(vg, 0, 0, "Tolvane 120 BPM", nullptr, nullptr);
  };
  EXPECT_FLOAT_EQ(width(fromCollection), width(direct));
  // Guards the check above: if both faces had equal widths, taking index 0 by mistake would go
  // unnoticed.
  EXPECT_NE(width(fromCollection), width(other));
  nvgDeleteInternal(vg);
}

}  // namespace
