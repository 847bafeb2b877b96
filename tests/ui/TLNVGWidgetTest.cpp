/*
 * Tests the widget tree and the drawing helpers without a view. Tree draws a root into a recording
 * surface for a chosen pass: 1 for static content, 2 for dynamic content, 0 for both. Redraw
 * requests are counted by a CountingHost at the root, which descendants find through their
 * parents. The pass and the current opacity are held outside the widgets, so a draw must set them
 * first and put them back. The last tests check animation, colour and opacity functions by value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tests/ui/UiTestSupport.h"
#include "ui/vector/TLNVGDrawing.h"

namespace {

using uitest::marked;
using uitest::MarkWidget;

// The surface is declared before the context made on it. The destructor deletes the context while
// the surface still exists, since members go only after its body.
struct Tree {
  gfx::RecordingSurface surface;
  NVGcontext* vg = gfx::RecordingSurface::makeContext(surface);
  std::shared_ptr<TLNVGWidget> root = std::make_shared<TLNVGWidget>(QRectF(0, 0, 400, 300));
  ~Tree() { nvgDeleteInternal(vg); }

  void draw(int pass) {
    surface.clear();
    nvgBeginFrame(vg, 400, 300, 1);
    // Sets the opacity to 1 outright, so nothing left over from an earlier test dims this draw.
    TLNVGPopAlpha(vg, 1.0f);
    TLNVGSetCurrentPass(pass);
    root->drawTreeInContext(vg);
    // The pass takes no context and would stay in force for whatever draws next, so it goes back
    // to 0.
    TLNVGSetCurrentPass(0);
    nvgEndFrame(vg);
  }
};

TEST(TLNVGWidgetTest, DynamicSubtreeIsLeftOutOfTheStaticPassAndDrawnUnderItsParent) {
  Tree t;
  auto parent = std::make_shared<MarkWidget>(QRectF(100, 50, 200, 200), 0.1f);
  parent->setAlphaValue(0.5);
  auto dynamic = std::make_shared<MarkWidget>(QRectF(10, 20, 30, 40), 0.2f, true);
  auto inner = std::make_shared<MarkWidget>(QRectF(1, 1, 5, 5), 0.3f);  // static child of a dynamic widget
  // What counts is the dynamic ancestor, not the child's own flag: inner is missing from pass 1
  // and appears in pass 2.
  dynamic->addChild(inner);
  parent->addChild(dynamic);
  t.root->addChild(parent);

  t.draw(1);
  EXPECT_EQ(marked(t.surface.calls(), 0.1f).size(), 1u);
  EXPECT_TRUE(marked(t.surface.calls(), 0.2f).empty());
  EXPECT_TRUE(marked(t.surface.calls(), 0.3f).empty());

  t.draw(2);
  EXPECT_TRUE(marked(t.surface.calls(), 0.1f).empty());
  const auto d = marked(t.surface.calls(), 0.2f);
  ASSERT_EQ(d.size(), 1u);
  // 100 + 10 = 110 across and 50 + 20 = 70 down. The parent draws nothing in this pass, yet its
  // offset and opacity must still apply.
  EXPECT_NEAR(d[0].bounds[0], 110, 1);  // at its parent's position
  EXPECT_NEAR(d[0].bounds[1], 70, 1);
  EXPECT_FLOAT_EQ(d[0].paint.innerColor.a, 0.5f);  // and under its opacity
  EXPECT_EQ(marked(t.surface.calls(), 0.3f).size(), 1u);

  t.draw(0);
  EXPECT_EQ(marked(t.surface.calls(), 0.1f).size(), 1u);
  EXPECT_EQ(marked(t.surface.calls(), 0.2f).size(), 1u);
  // The parent's push of 0.5 was undone on the way out of the tree.
  EXPECT_EQ(TLNVGCurrentAlpha(), 1.0f);
}

TEST(TLNVGWidgetTest, StaticWidgetsDynamicPartDrawsInTheDynamicPassOnly) {
  Tree t;
  // The last argument marks the part that a static widget draws in the dynamic pass, apart from
  // its main mark 0.1.
  t.root->addChild(std::make_shared<MarkWidget>(QRectF(0, 0, 10, 10), 0.1f, false, 0.6f));
  t.draw(1);
  EXPECT_TRUE(marked(t.surface.calls(), 0.6f).empty());
  t.draw(2);
  EXPECT_EQ(marked(t.surface.calls(), 0.6f).size(), 1u);
  EXPECT_TRUE(marked(t.surface.calls(), 0.1f).empty());
}

TEST(TLNVGWidgetTest, TransparentOrHiddenWidgetsAreNeitherDrawnNorPreparedButTransparentOnesAreHit) {
  Tree t;
  auto clear = std::make_shared<MarkWidget>(QRectF(0, 0, 50, 50), 0.1f);
  auto child = std::make_shared<MarkWidget>(QRectF(0, 0, 10, 10), 0.2f);
  clear->addChild(child);
  t.root->addChild(clear);
  // Not a number counts as 0 and never reaches NanoVG.
  for (double alpha : {0.0, -1.0, std::nan("")}) {
    clear->setAlphaValue(alpha);
    EXPECT_FALSE(std::isnan(clear->alphaValue()));
    t.draw(0);
    EXPECT_TRUE(marked(t.surface.calls(), 0.1f).empty()) << alpha;
    EXPECT_TRUE(marked(t.surface.calls(), 0.2f).empty()) << alpha;
    t.root->tl_prepareTreeInContext_pixelRatio(t.vg, 1);
    // The counts add up over the whole loop, so one preparation at any of the three alphas would
    // show.
    EXPECT_EQ(clear->prepared + child->prepared, 0);
    // Opacity plays no part in hit testing, so the child is still found; hiding, below, does take
    // the subtree out.
    EXPECT_EQ(t.root->hitTest({5, 5}), child.get());
  }
  clear->setAlphaValue(1);
  clear->setHidden(true);
  EXPECT_EQ(t.root->hitTest({5, 5}), t.root.get());
}

TEST(TLNVGWidgetTest, HitTestFindsTheFrontmostDeepestWidgetInsideHalfOpenFrames) {
  auto root = std::make_shared<TLNVGWidget>(QRectF(0, 0, 100, 100));
  auto back = std::make_shared<TLNVGWidget>(QRectF(10, 10, 50, 50));
  auto front = std::make_shared<TLNVGWidget>(QRectF(30, 30, 50, 50));
  auto deep = std::make_shared<TLNVGWidget>(QRectF(5, 5, 10, 10));
  front->addChild(deep);
  root->addChild(back);
  root->addChild(front);
  // Where back and front overlap, as at 32, 32, the child added later wins. Deep covers 35 up to
  // but not including 45 in the scene, so 45, 45 falls through to front, and 100, 50 is already
  // outside the root.
  struct Case {
    QPointF p;
    TLNVGWidget* expected;
  } cases[] = {
      {{15, 15}, back.get()},  {{32, 32}, front.get()},   {{36, 36}, deep.get()},  {{45, 45}, front.get()},
      {{46, 46}, front.get()}, {{59.9, 59.9}, front.get()}, {{100, 50}, nullptr},  {{50, 100}, nullptr},
      {{0, 0}, root.get()},    {{-0.1, 5}, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(root->hitTest(c.p), c.expected) << c.p.x() << "," << c.p.y();
  EXPECT_EQ(deep->tl_rectInScene(), QRectF(35, 35, 10, 10));
  // Subtracts the scene origin 35, 35: 40 - 35 = 5 and 41 - 35 = 6.
  EXPECT_EQ(deep->tl_convertFromScene({40, 41}), QPointF(5, 6));
}

TEST(TLNVGWidgetTest, SettersAskForARedrawOnlyOnChangeAndDynamicOnesOnlyForAFrame) {
  uitest::CountingHost host;
  // Stands for the host's lifetime. Widgets reach the host only while this object exists, and they
  // must not keep it alive themselves.
  auto alive = std::make_shared<int>(0);
  auto root = std::make_shared<TLNVGWidget>(QRectF(0, 0, 100, 100));
  root->setHost(&host, alive);
  auto meter = std::make_shared<TLNVGWidget>(QRectF(0, 0, 10, 10));
  meter->setTl_dynamic(true);
  auto inMeter = std::make_shared<TLNVGWidget>();
  meter->addChild(inMeter);
  auto label = std::make_shared<TLNVGWidget>();
  root->addChild(meter);
  root->addChild(label);
  // Building the tree may have asked for redraws, so counting starts here.
  host.renders = host.statics = 0;

  // These three set the values the label already has, so none may ask for anything.
  label->setAlphaValue(1.0);
  label->setHidden(false);
  label->setFrame(QRectF());
  EXPECT_EQ(host.renders + host.statics, 0);
  label->setAlphaValue(0.5);
  label->setHidden(true);
  label->setFrame(QRectF(1, 2, 3, 4));
  // One request for each real change; none of them asks for a plain frame as well.
  EXPECT_EQ(host.statics, 3);
  EXPECT_EQ(host.renders, 0);
  inMeter->setNeedsDisplay();  // dynamic through its ancestor
  EXPECT_EQ(host.renders, 1);
  EXPECT_EQ(host.statics, 3);

  // Once the host is gone, requests go nowhere.
  alive.reset();
  label->setNeedsDisplay();
  EXPECT_EQ(host.statics, 3);
  EXPECT_EQ(label->tl_host(), nullptr);
}

TEST(TLNVGWidgetTest, RedrawRequestFromAnotherThreadHopsToTheMainQueueAndSkipsReleasedWidgets) {
  uitest::CountingHost host;
  auto alive = std::make_shared<int>(0);
  auto root = std::make_shared<TLNVGWidget>(QRectF(0, 0, 100, 100));
  root->setHost(&host, alive);
  auto kept = std::make_shared<TLNVGWidget>();
  auto released = std::make_shared<TLNVGWidget>();
  root->addChild(kept);
  {
    auto child = std::make_shared<TLNVGWidget>();
    root->addChild(child);
  }
  host.statics = 0;
  // Joined before the loop turns, so both requests have been made but can only be waiting in the
  // main queue.
  std::thread([&] {
    kept->setNeedsDisplay();
    released->setNeedsDisplay();
  }).join();
  EXPECT_EQ(host.statics, 0);  // nothing ran on the other thread
  // The widget goes while its request is still queued, so that request must not touch it when its
  // turn comes.
  released.reset();
  uitest::drain();
  EXPECT_EQ(host.statics, 1);
}

TEST(TLNVGDrawingTest, AnimatedValues) {
  const TLNVGAnim linear{0, 10, 100, 2, 0};
  // At 101 half of the 2 seconds has passed. Ease 1 gives 10 * 0.5 * 0.5 = 2.5, ease 2 gives 10 *
  // (1 - 0.25) = 7.5, and the unknown ease 7 runs as linear. A duration of zero or less gives the
  // end value, even before the start.
  struct Case {
    double t;
    TLNVGAnim anim;
    float expected;
  } cases[] = {
      {99, linear, 0},          {100, linear, 0},        {101, linear, 5},     {102, linear, 10},
      {150, linear, 10},        {101, {0, 10, 100, 2, 1}, 2.5f}, {101, {0, 10, 100, 2, 2}, 7.5f},
      {101, {0, 10, 100, 2, 7}, 5}, {50, {3, 10, 100, 0, 0}, 10},  {50, {3, 10, 100, -1, 0}, 10},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(TLNVGAnimValue(c.t, c.anim), c.expected) << c.t;

  // An interrupted move continues from where it is.
  TLNVGAnim anim = linear;
  // Retargets at 101, where the running move stands at 5. That value becomes the new start, so
  // there is no jump.
  TLNVGAnimSet(&anim, 2, -4, 1, 101);
  EXPECT_FLOAT_EQ(anim.from, 5);
  EXPECT_FLOAT_EQ(anim.to, -4);
  EXPECT_EQ(anim.start, 101);
  EXPECT_EQ(anim.ease, 2);
}

TEST(TLNVGDrawingTest, ColoursConvertWithTheirAlphaClampedAndNoneIsBlack) {
  const gfx::Color bright = gfx::Color::calibratedRGB(1.2, 0.5, 0, 1.5);
  NVGcolor c = TLNVGColorA(&bright, 0.5);
  // The colour's alpha of 1.5 is clamped to 1 before the multiplication; otherwise this would be
  // 0.75.
  EXPECT_FLOAT_EQ(c.a, 0.5f);
  EXPECT_FLOAT_EQ(c.r, 1.2f);  // not clamped
  c = TLNVGColorA(nullptr, 0.25);
  EXPECT_FLOAT_EQ(c.r + c.g + c.b, 0);
  EXPECT_FLOAT_EQ(c.a, 0.25f);
  EXPECT_FLOAT_EQ(TLNVGColorA(&bright, std::nan("")).a, 0);
  EXPECT_FLOAT_EQ(TLNVGColorA(&bright, 3).a, 1);
  const TLNVGRGBA mid = TLNVGRGBALerp({0, 0, 0, 0}, {1, 2, 4, 1}, 1.5f);  // t is not clamped
  // 4 * 1.5 = 6, past the end colour.
  EXPECT_FLOAT_EQ(mid.b, 6);
  EXPECT_FLOAT_EQ(mid.a, 1.5f);
}

TEST(TLNVGDrawingTest, OpacityStackMultipliesAndTreatsNotANumberAsZero) {
  Tree t;
  TLNVGPopAlpha(t.vg, 1.0f);
  // A push returns the opacity in force before it, here 1, which the caller hands back to the pop.
  const float first = TLNVGPushAlpha(t.vg, 0.5);
  const float second = TLNVGPushAlpha(t.vg, 0.5);
  EXPECT_FLOAT_EQ(TLNVGCurrentAlpha(), 0.25f);
  TLNVGPopAlpha(t.vg, second);
  EXPECT_FLOAT_EQ(TLNVGCurrentAlpha(), 0.5f);
  TLNVGPushAlpha(t.vg, std::nan(""));
  EXPECT_FLOAT_EQ(TLNVGCurrentAlpha(), 0);
  // Restoring the value from the first push leaves every later level at once, including the one
  // that was not a number.
  TLNVGPopAlpha(t.vg, first);
  EXPECT_FLOAT_EQ(TLNVGCurrentAlpha(), 1);
}

}  // namespace
