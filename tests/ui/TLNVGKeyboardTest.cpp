// The keyboard widget and its items: colours and fades of lit keys on an
// injected clock, note names, letters, pulses, hit testing and the mouse
// delegate. Drawn through a counting host double or the recording renderer.

#include <gtest/gtest.h>

#include <algorithm>

#include <QMouseEvent>
#include <QTest>

#include "engine/QMSAudioManagerQwerty.h"
#include "platform/app/InProcessKeyMonitor.h"
#include "tests/ui/UiTestSupport.h"
#include "theory/QMSKeyInfo.h"
#include "ui/vector/TLNVGKey.h"
#include "ui/vector/TLNVGKeyInfo.h"
#include "ui/vector/TLNVGKeyboard.h"
#include "ui/vector/TLNVGNamedColors.h"
#include "ui/vector/TLNVGPulse.h"
#include "ui/vector/TLNVGView.h"

namespace {

// A host whose media clock the test sets, counting what it is asked.
class ClockHost : public uitest::CountingHost {
 public:
  // Recorded without passing it on to the base, so a test can demand that this list stays empty
  // and thereby show that a change asked for a regional animation, not one of the whole view.
  void tl_animateFor_staticContent(double seconds, bool staticContent) override {
    animations.push_back({seconds, staticContent});
  }
  // Passes the call on as well as recording it, so the base's own counters still move and tests
  // can compare both the rectangle and the count.
  void tl_invalidateStaticInRect(QRectF sceneRect) override {
    staticRegions.push_back(sceneRect);
    uitest::CountingHost::tl_invalidateStaticInRect(sceneRect);
  }
  void tl_animateFor_inRect(double seconds, QRectF sceneRect) override { regions.push_back({seconds, sceneRect}); }
  double tl_media_time() const override { return now; }
  // Time stands still until a test adds to this, so a fade can be sampled at an exact offset such
  // as now + 0.15 without any waiting.
  double now = 100;
  std::vector<std::pair<double, bool>> animations;
  std::vector<QRectF> staticRegions;
  std::vector<std::pair<double, QRectF>> regions;
};

TLNVGRGBA rgba(const gfx::Color& color, double factor) { return TLNVGRGBAFrom(&color, factor); }

// Fades are interpolated, so channels are compared with a small tolerance. The checks are
// non-fatal: a wrong red still lets the other three channels be reported.
void expectColor(TLNVGRGBA actual, TLNVGRGBA expected) {
  EXPECT_NEAR(actual.r, expected.r, 1e-4);
  EXPECT_NEAR(actual.g, expected.g, 1e-4);
  EXPECT_NEAR(actual.b, expected.b, 1e-4);
  EXPECT_NEAR(actual.a, expected.a, 1e-4);
}

// A keyboard on a ClockHost, without a window or renderer. Member order matters: members are
// destroyed in reverse, so the models and the keyboard go before the token and the host that the
// keyboard was given by raw pointer.
struct Board {
  ClockHost host;
  std::shared_ptr<void> alive = std::make_shared<int>(0);
  // Items are placed in the keyboard's own coordinates while the host receives scene rectangles,
  // so an item at y 14 is reported at y 514. The keyboard ends at scene y 580, which cuts off
  // longer items.
  std::shared_ptr<TLNVGKeyboard> keyboard = std::make_shared<TLNVGKeyboard>(QRectF(0, 500, 1080, 80));
  // Keeps the notes alive for the length of the test. key() appends here, so models.back() is the
  // note of the key made last.
  std::vector<std::shared_ptr<QMSKeyInfo>> models;

  Board() {
    uitest::application();
    keyboard->setHost(&host, alive);
  }
  // Adds the key to the keyboard before preparing its layer, the order the other tests follow too.
  // This setup may already reach the host, so tests take counter baselines after it.
  std::shared_ptr<TLNVGKey> key(std::uint64_t note, bool black, QRectF frame) {
    models.push_back(std::make_shared<QMSKeyInfo>(note));
    auto made = std::make_shared<TLNVGKey>(models.back(), black, frame);
    keyboard->tl_addItem(made);
    made->qms_prepare_layer();
    return made;
  }
};

// Being in the key decides the lit colours first: with that mark set, the root mark changes
// nothing. The root counts only outside the key, where it turns the lower colour purple, and a key
// with neither mark is orange at both ends.
TEST(TLNVGKeyTest, LitColoursFollowTheKeysMarks) {
  const gfx::Color blue = tlcolors::blue(), cyan = tlcolors::cyan(), orange = tlcolors::orange(),
                   purple = tlcolors::hsb(5.0 / 6, 1, 1);
  struct Case {
    const char* name;
    bool inKey, inRoot;
    TLNVGRGBA top, bottom;
    // Where the name sits once the key is lit: 6 in the key and 5 outside it, whatever the root
    // mark says. An unlit key differs, as there the root moves the name to 5.
    double textX;
  } cases[] = {
      {"in the key", true, false, rgba(blue, 1), rgba(cyan, 0.25), 6},
      {"the root, in the key", true, true, rgba(blue, 1), rgba(cyan, 0.25), 6},
      {"the root only", false, true, rgba(blue, 1), rgba(purple, 0.25), 5},
      {"neither", false, false, rgba(orange, 1), rgba(orange, 0.5), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    auto key = b.key(60, false, QRectF(420, 14, 20, 82));
    // The marks go in before the key is lit, so that the fade started by the next call already
    // aims at the colours they choose.
    key->qms_in_key_root(c.inKey, c.inRoot);
    key->qms_selected(true);
    EXPECT_EQ(key->txt_x(), c.textX);
    // 0.3 s is the whole length of the fade, so the colours are read exactly at their targets.
    b.host.now += 0.3;
    expectColor(key->tl_sel_top(b.host.now), c.top);
    expectColor(key->tl_sel_bottom(b.host.now), c.bottom);
    EXPECT_FLOAT_EQ(TLNVGAnimValue(b.host.now, key->txt_opacity()), 1);
    // Unlit, every target keeps its colour at alpha 0.
    key->qms_selected(false);
    b.host.now += 0.3;
    EXPECT_FLOAT_EQ(key->tl_sel_top(b.host.now).a, 0);
    EXPECT_FLOAT_EQ(key->tl_sel_bottom(b.host.now).a, 0);
    EXPECT_FLOAT_EQ(TLNVGAnimValue(b.host.now, key->txt_opacity()), 0);
  }
}

TEST(TLNVGKeyTest, AChangeAnimatesOnlyTheKeysRegionAndAnInterruptedOneGoesOnFromWhereItWas) {
  Board b;
  auto key = b.key(60, false, QRectF(420, 14, 20, 82));
  // Before any change the key shows nothing lit.
  EXPECT_EQ(key->sel_duration(), 0);
  EXPECT_FLOAT_EQ(key->tl_sel_top(b.host.now).a, 0);
  b.host.animations.clear();
  // Taken after the key is set up, since adding and preparing it may have counted static
  // invalidations of its own.
  const int statics = b.host.statics;
  key->qms_selected(true);
  // The layer is rebuilt once in the key's region (cut to the keyboard); the
  // fade itself is drawn over it, the layer left alone.
  const QRectF region(420, 514, 20, 66);
  // The region is the key's frame moved by the keyboard's origin, 500 + 14 = 514, and cut at the
  // keyboard's lower end: 580 - 514 leaves 66 of its 82 units. Neither region list was cleared
  // above, so the equalities also require that setup recorded nothing in them.
  EXPECT_TRUE(b.host.animations.empty());
  EXPECT_EQ(b.host.regions, (std::vector<std::pair<double, QRectF>>{{0.3, region}}));
  EXPECT_EQ(b.host.staticRegions, std::vector<QRectF>{region});
  EXPECT_GT(b.host.statics, statics);
  // This is a moment on the host's clock, not a remaining time, so it must be compared with
  // tl_media_time().
  EXPECT_DOUBLE_EQ(key->tl_changing_until(), b.host.now + 0.3);
  // The fade is linear: 0.15 of 0.3 s gives an alpha of one half.
  EXPECT_NEAR(key->tl_sel_top(b.host.now + 0.15).a, 0.5, 1e-4);

  // Unlit 0.1 s in: a third lit, it fades back from there over a full 0.3 s.
  b.host.now += 0.1;
  key->qms_selected(false);
  EXPECT_NEAR(key->tl_sel_top(b.host.now).a, 1.0 / 3, 1e-4);
  // This tells a full-length fade from one at the old pace. At the old pace a third would be gone
  // after 0.1 s and this would read 0; spread over 0.3 s, half of the third is left.
  EXPECT_NEAR(key->tl_sel_top(b.host.now + 0.15).a, 1.0 / 6, 1e-4);
  EXPECT_NEAR(key->tl_sel_top(b.host.now + 0.3).a, 0, 1e-6);
  // The name's opacity is interrupted in the same way, so text and colour stay in step.
  EXPECT_NEAR(TLNVGAnimValue(b.host.now, key->txt_opacity()), 1.0 / 3, 1e-4);
}

// The octave in a name is the note divided by 12, less 2: 24 / 12 - 2 = 0 gives C0 and 60 / 12 - 2
// = 3 gives C3. A black key answers with an empty string, and an unlit white key has its name
// ready at opacity 0.
TEST(TLNVGKeyTest, WhiteKeysAreNamedAndBlackKeysAreNot) {
  Board b;
  auto c0 = b.key(24, false, QRectF(0, 14, 20, 82));
  auto cSharp0 = b.key(25, true, QRectF(15, 14, 10, 40));
  auto c3 = b.key(60, false, QRectF(420, 14, 20, 82));
  EXPECT_EQ(c0->tl_note_name(), "C0");
  EXPECT_EQ(c3->tl_note_name(), "C3");
  EXPECT_EQ(cSharp0->tl_note_name(), "");
  EXPECT_FLOAT_EQ(TLNVGAnimValue(b.host.now, c0->txt_opacity()), 0);
  EXPECT_EQ(c0->txt_x(), 6);
  // The root moves the name over; the mark alone redraws without animating.
  b.host.animations.clear();
  c0->qms_in_key_root(true, true);
  EXPECT_EQ(c0->txt_x(), 5);
  EXPECT_TRUE(b.host.animations.empty());
}

// Unlike a key's lower colour, a letter's colour makes no difference between the two marks: either
// one alone gives the same blue, hue 5/9 or 200 degrees, and only a letter with neither lights up
// orange.
TEST(TLNVGKeyInfoTest, HighlightFadesToTheColourOfTheKeysMarks) {
  struct Case {
    bool inKey, inRoot;
    TLNVGRGBA lit;
  } cases[] = {
      {true, false, rgba(tlcolors::hsb(5.0 / 9, 1, 1), 1)},
      {false, true, rgba(tlcolors::hsb(5.0 / 9, 1, 1), 1)},
      {false, false, rgba(tlcolors::orange(), 1)},
  };
  for (const auto& c : cases) {
    Board b;
    auto model = std::make_shared<QMSKeyInfo>(60);
    auto letter = std::make_shared<TLNVGKeyInfo>(model, QRectF(420, 0, 20, 15));
    b.keyboard->tl_addItem(letter);
    letter->qms_prepare_layer();
    expectColor(letter->tl_color(b.host.now), TLNVGKeyInfo::tl_off_color());
    letter->qms_info_in_key_root(c.inKey, c.inRoot);
    b.host.animations.clear();
    letter->tl_highlight(true);
    EXPECT_TRUE(b.host.animations.empty());
    // The letter fades for 0.25 s, a little less than a key. Its strip starts at the keyboard's
    // top and is 15 units high, so the region is moved to y 500 and nothing is cut off.
    EXPECT_EQ(b.host.regions, (std::vector<std::pair<double, QRectF>>{{0.25, QRectF(420, 500, 20, 15)}}));
    expectColor(letter->tl_color(b.host.now + 0.25), c.lit);
    // Off again halfway: it turns back from the halfway colour.
    b.host.now += 0.125;
    // Read before the highlight is turned off. Comparing it with the colour at the same clock time
    // afterwards shows that the reversal makes no jump.
    const TLNVGRGBA half = letter->tl_color(b.host.now);
    letter->tl_highlight(false);
    expectColor(letter->tl_color(b.host.now), half);
    expectColor(letter->tl_color(b.host.now + 0.25), TLNVGKeyInfo::tl_off_color());
  }
}

TEST(TLNVGKeyInfoTest, HighlightFromAnotherThreadLandsOnTheMainThreadAndNotForAGoneItem) {
  Board b;
  auto model = std::make_shared<QMSKeyInfo>(60);
  auto letter = std::make_shared<TLNVGKeyInfo>(model, QRectF(420, 0, 20, 15));
  b.keyboard->tl_addItem(letter);
  letter->qms_prepare_layer();
  // This item is not added to the keyboard, so the local pointer is its sole lasting owner and the
  // reset below can really end its life.
  auto gone = std::make_shared<TLNVGKeyInfo>(model, QRectF(440, 0, 20, 15));
  // Joining before anything else makes the order certain: both calls have been made while both
  // items existed, and the main thread has not yet run its events.
  std::thread([&] {
    letter->qms_highlight(true);
    gone->qms_highlight(true);
  }).join();
  gone.reset();
  // Even one second on, well past the 0.25 s fade, the letter is still off, because no fade starts
  // until the main thread handles the queued call.
  expectColor(letter->tl_color(b.host.now + 1), TLNVGKeyInfo::tl_off_color());
  // Runs the queued calls. The one for the destroyed item must pass without touching it, while the
  // other starts its fade at the current clock time.
  uitest::drain();
  expectColor(letter->tl_color(b.host.now + 1), rgba(tlcolors::orange(), 1));
}

TEST(TLNVGKeyInfoTest, TheLetterIsTheUpperCasedTextOfTheKeyAndOnlyAChangeRedraws) {
  // The monitor is shared by the whole process, so the previous one is kept and put back at the
  // end. The checks here are all EXPECT: a failing ASSERT would return early and leave this test's
  // monitor installed for later tests.
  const auto previous = app::KeyMonitor::shared();
  auto monitor = std::make_shared<app::InProcessKeyMonitor>();
  monitor->setCharacters(0, "a");  // the key that plays the base note
  // Installed before the letters are made and prepared, as their text comes from the monitor in
  // place at that time.
  app::KeyMonitor::install(monitor);
  Board b;
  const auto base = static_cast<std::uint64_t>(QMSAudioManagerQwerty::qms_qwerty_base_note());
  // Letters hold their notes weakly.
  b.models = {std::make_shared<QMSKeyInfo>(base), std::make_shared<QMSKeyInfo>(base - 1)};
  auto letter = std::make_shared<TLNVGKeyInfo>(b.models[0], QRectF(420, 0, 20, 15));
  auto none = std::make_shared<TLNVGKeyInfo>(b.models[1], QRectF(400, 0, 20, 15));
  b.keyboard->tl_addItem(letter);
  b.keyboard->tl_addItem(none);
  letter->qms_prepare_layer();
  none->qms_prepare_layer();
  EXPECT_EQ(letter->tl_letter(), "A");
  EXPECT_EQ(none->tl_letter(), std::nullopt);
  const int statics = b.host.statics;
  // These two calls ask for what is already so, a letter shown and a letter absent, and must cost
  // no redraw. Passing false to the first letter afterwards clears it at the cost of exactly one,
  // and repeating that is free again.
  letter->tl_update_letter(true);
  none->tl_update_letter(false);
  EXPECT_EQ(b.host.statics, statics);
  letter->tl_update_letter(false);
  EXPECT_EQ(letter->tl_letter(), std::nullopt);
  EXPECT_EQ(b.host.statics, statics + 1);
  letter->tl_update_letter(false);
  EXPECT_EQ(b.host.statics, statics + 1);
  app::KeyMonitor::install(previous);
}

TEST(TLNVGPulseTest, ANewPulseIsSolidYellowAndChangesOnlyTheDynamicPass) {
  Board b;
  auto pulse = std::make_shared<TLNVGPulse>(QRectF(40, 0, 6, 6));
  b.keyboard->tl_addItem(pulse);
  expectColor(pulse->color(), rgba(tlcolors::yellow(), 1));
  EXPECT_FLOAT_EQ(TLNVGAnimValue(b.host.now, pulse->opacity()), 1);

  const int statics = b.host.statics, renders = b.host.renders;
  b.host.animations.clear();
  // Colour and opacity behave differently here: the colour becomes magenta at once, while the
  // opacity runs from 1 to 0 over 0.2 s. The static count must not move, since a pulse is not part
  // of the cached layer.
  pulse->tl_setColor_opacity_duration_ease(tlcolors::magenta(), 0, 0.2, 2);
  EXPECT_EQ(b.host.statics, statics);
  EXPECT_EQ(b.host.renders, renders + 1);
  EXPECT_TRUE(b.host.animations.empty());
  EXPECT_EQ(b.host.regions, (std::vector<std::pair<double, QRectF>>{{0.2, QRectF(40, 500, 6, 6)}}));
  expectColor(pulse->color(), rgba(tlcolors::magenta(), 1));
  // With ease 2, half the time covers 1 - 0.5 * 0.5 = 0.75 of the way, so a quarter of the opacity
  // is left. A linear fade would read 0.5.
  EXPECT_NEAR(TLNVGAnimValue(b.host.now + 0.1, pulse->opacity()), 0.25, 1e-5);  // ease out
  // A duration of 0 takes effect at the same clock time and replaces the running fade; the colour
  // set before is kept.
  pulse->tl_setOpacity_duration(1, 0);
  EXPECT_FLOAT_EQ(TLNVGAnimValue(b.host.now, pulse->opacity()), 1);
  expectColor(pulse->color(), rgba(tlcolors::magenta(), 1));
}

TEST(TLNVGKeyboardTest, HitTestFindsBlackKeysOverWhiteOnesAndTheKeyboardElsewhere) {
  Board b;
  auto white = b.key(24, false, QRectF(0, 14, 20, 82));
  // Must come before the black key is made, because models.back() is still the white key's note at
  // this point.
  auto letter = std::make_shared<TLNVGKeyInfo>(b.models.back(), QRectF(0, 0, 20, 15));
  b.keyboard->tl_addItem(letter);
  auto black = b.key(25, true, QRectF(15, 14, 10, 40));
  auto pulse = std::make_shared<TLNVGPulse>(QRectF(40, 0, 6, 6));
  b.keyboard->tl_addItem(pulse);
  // Points are in the keyboard's own coordinates. At x 18 both keys overlap, the white one
  // covering 0 to 20 and the black one 15 to 25; the black key ends at y 54, so y 30 finds it and
  // y 60 finds the white one. An empty hit means outside the widget, whose right and lower edges,
  // 1080 and 80, no longer belong to it.
  struct Case {
    QPointF at;
    TLNVGKeyboardHit expected;
  } cases[] = {
      {{5, 60}, TLNVGKeyboardHit::keyOf(white)},
      {{18, 30}, TLNVGKeyboardHit::keyOf(black)},
      {{18, 60}, TLNVGKeyboardHit::keyOf(white)},  // below the black key
      {{5, 5}, TLNVGKeyboardHit::keyboard()},      // the letter strip
      {{42, 2}, TLNVGKeyboardHit::keyboard()},     // a light
      {{500, 60}, TLNVGKeyboardHit::keyboard()},   // no item there
      {{5, 80}, {}},                               // the white key's end below the widget
      {{-1, 30}, {}},
      {{1080, 30}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
    EXPECT_EQ(b.keyboard->tl_hitTest(c.at), c.expected);
  }
}

TEST(TLNVGKeyboardTest, MouseGoesToTheDelegateAndNowhereWithout) {
  // Logs one letter for each kind of call with its point, so a single comparison checks kinds,
  // order and positions together.
  struct Delegate : TLNVGKeyboardMouseDelegate {
    void tl_keyboard_mouseDown_at(QMouseEvent*, QPointF p) override { log.push_back({'d', p}); }
    void tl_keyboard_mouseDragged_at(QMouseEvent*, QPointF p) override { log.push_back({'m', p}); }
    void tl_keyboard_mouseUp_at(QMouseEvent*, QPointF p) override { log.push_back({'u', p}); }
    std::vector<std::pair<char, QPointF>> log;
  } delegate;
  Board b;
  // The event carries null positions and is reused for all three calls. The points that arrive are
  // therefore the ones passed beside it, not ones read from the event.
  QMouseEvent event(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton, {});
  EXPECT_TRUE(b.keyboard->tl_wantsMouse());
  b.keyboard->tl_mouseDown_at(&event, {1, 2});  // nobody listens: nothing happens
  b.keyboard->setTl_mouse_delegate(&delegate);
  b.keyboard->tl_mouseDown_at(&event, {1, 2});
  b.keyboard->tl_mouseDragged_at(&event, {3, 4});
  b.keyboard->tl_mouseUp_at(&event, {5, 6});
  EXPECT_EQ(delegate.log, (std::vector<std::pair<char, QPointF>>{{'d', {1, 2}}, {'m', {3, 4}}, {'u', {5, 6}}}));
}

TEST(TLNVGKeyboardTest, PulsesDrawOnlyInTheDynamicPassAndKeysOnlyInTheStaticOne) {
  uitest::Scene s;
  auto keyboard = std::make_shared<TLNVGKeyboard>(QRectF(0, 20, 200, 80));
  auto model = std::make_shared<QMSKeyInfo>(60);
  auto key = std::make_shared<TLNVGKey>(model, false, QRectF(0, 14, 20, 82));
  auto pulse = std::make_shared<TLNVGPulse>(QRectF(40, 0, 6, 6));
  keyboard->tl_addItem(key);
  keyboard->tl_addItem(pulse);
  s.view->root()->addChild(keyboard);
  // Lets the frames caused by setup finish before the recording is cleared, so that what is
  // counted below belongs to the pulse change alone.
  uitest::drain();
  s.surface->clear();
  const int before = s.view->staticPasses();
  // A pulse change: a frame whose only keyboard fill is the yellow light.
  pulse->tl_setColor_opacity_duration_ease(tlcolors::yellow(), 1, 0, 0);
  uitest::drain();
  int yellow = 0, white = 0;
  for (const auto& call : s.surface->calls()) {
    // The cached layer reaches the screen as a fill with an image, so skipping image paints leaves
    // the shapes drawn directly in this frame. A white fill among them would mean that the key was
    // drawn again.
    if (call.kind != gfx::RecordedCall::Kind::Fill || call.paint.image != 0) continue;
    const NVGcolor c = call.paint.innerColor;
    if (c.r == 1 && c.g == 1 && c.b == 0) ++yellow;
    if (c.r == 1 && c.g == 1 && c.b == 1) ++white;
  }
  EXPECT_EQ(yellow, 1);
  EXPECT_EQ(white, 0);
  EXPECT_EQ(s.view->staticPasses(), before);
  // A key change rebuilds the static layer.
  key->qms_in_key_root(true, false);
  uitest::drain();
  EXPECT_EQ(s.view->staticPasses(), before + 1);
}


// A keyboard in a shown host on the recording renderer: a white key with a
// black one over its corner, and a light.
struct ShownBoard {
  uitest::Scene scene;
  std::shared_ptr<TLNVGKeyboard> keyboard = std::make_shared<TLNVGKeyboard>(QRectF(0, 50, 200, 50));
  std::shared_ptr<QMSKeyInfo> c = std::make_shared<QMSKeyInfo>(60), cSharp = std::make_shared<QMSKeyInfo>(61);
  // The white key spans x 20 to 40 and the black one 35 to 45, so they share a strip 5 units wide.
  // The keyboard is 50 high, which leaves 36 of the white key's 82 units visible, scene y 64 to
  // 100.
  std::shared_ptr<TLNVGKey> white = std::make_shared<TLNVGKey>(c, false, QRectF(20, 14, 20, 82));
  std::shared_ptr<TLNVGKey> black = std::make_shared<TLNVGKey>(cSharp, true, QRectF(35, 14, 10, 20));
  std::shared_ptr<TLNVGPulse> light = std::make_shared<TLNVGPulse>(QRectF(150, 2, 8, 8));

  ShownBoard() {
    scene.view->root()->addChild(keyboard);
    // The white key is added first and the black one second, which puts the black key on top where
    // they overlap.
    for (const auto& key : {white, black}) {
      keyboard->tl_addItem(key);
      key->qms_prepare_layer();
    }
    keyboard->tl_addItem(light);
    settle();
  }
  // Runs the animation ticks to their end on the test's clock.
  void settle() {
    uitest::drain();
    // The limit of 100 ticks, about 1.7 s on the test's clock, ends the loop even if the timer
    // keeps running, so a fade that does not stop fails a check instead of hanging the test.
    for (int i = 0; i < 100 && scene.view->animationTimerRunning(); ++i) {
      // The clock moves before the tick so that the tick sees the new time, and the drain after it
      // lets the requested frame be drawn.
      scene.now += 1.0 / 60;
      scene.view->tl_animation_tick();
      uitest::drain();
    }
    scene.surface->clear();
  }
  // The scene rectangle in device pixels, as far as whole pixels go.
  QRect device(QRectF sceneRect) const {
    // At a scale of 2 the light at (150, 52) of size 8 becomes (300, 104) of size 16.
    // toAlignedRect rounds outwards, so fractional edges still lie inside the result.
    const double k = scene.view->tl_backing_scale();
    return QRectF(sceneRect.topLeft() * k, sceneRect.size() * k).toAlignedRect();
  }
};

// Every draw to the screen was clipped to a region that holds `inner` and
// reaches at most two pixels beyond it.
void expectScreenDrawsClippedTo(const gfx::RecordingSurface& surface, QRect inner) {
  // Target 0 is the screen. Without the check for emptiness, the loop would pass when nothing was
  // drawn. A failing ASSERT leaves this helper but not the test that called it.
  const auto draws = surface.drawsTo(0);
  ASSERT_FALSE(draws.empty());
  for (const auto& call : draws) {
    ASSERT_TRUE(call.clipped);
    const QRect clip(call.clip[0], call.clip[1], call.clip[2], call.clip[3]);
    EXPECT_TRUE(clip.contains(inner)) << clip.x() << "," << clip.y() << " " << clip.width() << "x" << clip.height();
    EXPECT_TRUE(inner.adjusted(-2, -2, 2, 2).contains(clip));
  }
}

TEST(TLNVGKeyboardFrameTest, ALightChangeRedrawsOnlyTheLightAndNothingIsDrawnWhileNothingChanges) {
  ShownBoard b;
  const int frames = b.scene.frames(), passes = b.scene.view->staticPasses();
  b.light->tl_setColor_opacity_duration_ease(tlcolors::orange(), 0, 0.2, 0);
  uitest::drain();
  EXPECT_EQ(b.scene.frames(), frames + 1);
  // Compared with 1 and not with a baseline, so it also requires that no partial frame was counted
  // during setup.
  EXPECT_EQ(b.scene.view->partialFrames(), 1);
  EXPECT_EQ(b.scene.view->staticPasses(), passes);
  expectScreenDrawsClippedTo(*b.scene.surface, b.device(QRectF(150, 52, 8, 8)));
  // What reaches the screen is the light's region in view points.
  const QRect region = b.scene.surface->lastRegion();
  EXPECT_TRUE(region.contains(QRect(150, 52, 8, 8)));
  // The limit is the light's rectangle grown by 2 points on each side, in view points and so
  // independent of the backing scale.
  EXPECT_TRUE(QRect(148, 50, 12, 12).contains(region));

  // The fade's ticks redraw the same region, and end.
  b.settle();
  EXPECT_FALSE(b.scene.view->animationTimerRunning());
  const int settled = b.scene.frames();
  // A fade of 0.2 s at 60 ticks a second takes about 12 frames; more than five is enough to show
  // that it was drawn in steps.
  EXPECT_GT(settled, frames + 5);
  // Waits in real time while the test's clock stands still, so a timer left running would have the
  // chance to draw another frame and be noticed.
  QTest::qWait(150);
  uitest::drain();
  EXPECT_EQ(b.scene.frames(), settled);
  EXPECT_FALSE(b.scene.view->renderScheduled());
}

TEST(TLNVGKeyboardFrameTest, AFadingKeyRebuildsTheLayerOnceInItsRegionAndFadesOverItWithItsNeighbours) {
  ShownBoard b;
  const int passes = b.scene.view->staticPasses();
  b.white->qms_selected(true);
  uitest::drain();
  // One rebuild of the layer, limited to the key, holding the key as lit.
  EXPECT_EQ(b.scene.view->staticPasses(), passes + 1);
  // Any target other than 0 is a framebuffer, and here that is the cached layer. The -1 makes the
  // ASSERT below fail when the layer was not drawn at all.
  const int layer = [&] {
    for (const auto& call : b.scene.surface->calls())
      if (call.target != 0) return call.target;
    return -1;
  }();
  ASSERT_GT(layer, 0);
  const QRect key = b.device(QRectF(20, 64, 20, 36));
  for (const auto& call : b.scene.surface->drawsTo(layer)) {
    ASSERT_TRUE(call.clipped);
    EXPECT_TRUE(QRect(call.clip[0], call.clip[1], call.clip[2], call.clip[3]).contains(key));
  }

  // Halfway through, the frame draws the half-lit key and the black key over
  // it again, on the screen only.
  b.scene.surface->clear();
  b.scene.now += 0.15;
  b.scene.view->tl_animation_tick();
  uitest::drain();
  EXPECT_EQ(b.scene.view->staticPasses(), passes + 1);
  EXPECT_TRUE(b.scene.surface->drawsTo(layer).empty());
  expectScreenDrawsClippedTo(*b.scene.surface, key);
  const auto draws = b.scene.surface->drawsTo(0);
  // Finds the key's fill by its alpha: 0.15 of 0.3 s is about one half, and the window from 0.3 to
  // 0.7 leaves out solid shapes.
  const auto halfLit = std::find_if(draws.begin(), draws.end(), [](const gfx::RecordedCall& call) {
    return call.paint.image == 0 && call.paint.innerColor.a > 0.3f && call.paint.innerColor.a < 0.7f;
  });
  EXPECT_NE(halfLit, draws.end());
  // The black key is drawn after the white one, so it stays on top.
  const auto blackFill = std::find_if(draws.rbegin(), draws.rend(), [&](const gfx::RecordedCall& call) {
    return call.kind == gfx::RecordedCall::Kind::Fill && call.bounds[0] >= 34 * b.scene.view->tl_backing_scale();
  });
  ASSERT_NE(blackFill, draws.rend());
  // base() of a reverse iterator points one past its element, hence the - 1 to get the black
  // fill's index from the front.
  EXPECT_GT(blackFill.base() - 1 - draws.begin(), halfLit - draws.begin());

  b.settle();
  EXPECT_EQ(b.scene.view->staticPasses(), passes + 1);
}

TEST(TLNVGKeyboardFrameTest, AKeysChangeDrawsOnlyTheItemsItsRegionMeets) {
  ShownBoard b;
  auto d = std::make_shared<QMSKeyInfo>(62);
  auto far = std::make_shared<TLNVGKey>(d, false, QRectF(100, 14, 20, 82));
  b.keyboard->tl_addItem(far);
  far->qms_prepare_layer();
  b.settle();
  const double k = b.scene.view->tl_backing_scale();
  // Draws that lie within the far key (with its antialiased edge).
  const auto drawsNearFar = [&](const std::vector<gfx::RecordedCall>& draws) {
    // The far key spans x 100 to 120, and 2 points on each side allow for its edge. A draw must
    // lie wholly within that span to count, so wide ones such as the background do not.
    return std::count_if(draws.begin(), draws.end(), [&](const gfx::RecordedCall& call) {
      return call.vertexCount > 0 && call.bounds[0] >= 98 * k && call.bounds[2] <= 122 * k;
    });
  };
  b.white->qms_selected(true);
  uitest::drain();
  int layer = -1;
  for (const auto& call : b.scene.surface->calls())
    if (call.target != 0) layer = call.target;
  ASSERT_GT(layer, 0);
  ASSERT_FALSE(b.scene.surface->drawsTo(layer).empty());
  EXPECT_EQ(drawsNearFar(b.scene.surface->drawsTo(layer)), 0);
  // Nor does the fade's frame draw it.
  b.scene.surface->clear();
  b.scene.now += 0.15;
  b.scene.view->tl_animation_tick();
  uitest::drain();
  ASSERT_FALSE(b.scene.surface->drawsTo(0).empty());
  EXPECT_EQ(drawsNearFar(b.scene.surface->drawsTo(0)), 0);
  // A whole frame still draws it.
  b.settle();
  // Also proves the counter itself: it finds the far key in a full rebuild, so the zeros above
  // were not due to a filter that matches nothing.
  b.scene.view->tl_invalidateStatic();
  uitest::drain();
  EXPECT_GT(drawsNearFar(b.scene.surface->drawsTo(layer)), 0);
}

}  // namespace
