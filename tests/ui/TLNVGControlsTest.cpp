/*
 * Drives the vector buttons, slider, meter, popup, cell text and top background with made-up mouse
 * presses and meter readings, then checks their state, their callbacks and what they drew. Drawing
 * checks go through drawAlone, which renders one widget onto the scene's recording surface, and
 * ofKind, which picks out the fills, strokes or text triangles. Mouse positions travel as the
 * second argument of the widget calls, not in the event. Where a widget may put work off, the test
 * drains the event queue before it reads frame or pass counts, and takes its baseline count after
 * a drain as well.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <cmath>
#include <thread>

#include "platform/app/Responder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/vector/TLNVGCellSize.h"
#include "ui/vector/TLNVGDrawing.h"
#include "ui/vector/TLNVGMeter.h"
#include "ui/vector/TLNVGPopupButton.h"
#include "ui/vector/TLNVGSimpleButton.h"
#include "ui/vector/TLNVGSlider.h"
#include "ui/vector/TLNVGTopBackground.h"
#include "wrenlow/ui/WRLMenuItem.h"

namespace {

using uitest::Scene;
using Kind = gfx::RecordedCall::Kind;

// Keeps the order of drawing, so index 0 of the result is the first call of that kind.
std::vector<gfx::RecordedCall> ofKind(const std::vector<gfx::RecordedCall>& calls, Kind kind) {
  std::vector<gfx::RecordedCall> out;
  for (const auto& c : calls)
    if (c.kind == kind) out.push_back(c);
  return out;
}

// Draws one widget alone (pass 0) and returns what it drew.
std::vector<gfx::RecordedCall> drawAlone(Scene& s, const std::shared_ptr<TLNVGWidget>& widget) {
  // The scene's own background and meter stay hidden for the rest of the scene's life, not just
  // for this draw.
  s.background->setHidden(true);
  s.meter->setHidden(true);
  s.view->root()->addChild(widget);
  s.view->tl_renderNow();  // makes the context and fonts
  // Drops what the full render above recorded; otherwise the widget would be counted twice, once
  // from the view and once from the direct draw below.
  s.surface->clear();
  NVGcontext* vg = s.view->vg();
  nvgBeginFrame(vg, 200, 100, 1);
  TLNVGPopAlpha(vg, 1.0f);
  // Starts at the widget, not at the root, so children left by an earlier call on the same scene
  // do not show up in the result.
  widget->drawTreeInContext(vg);
  nvgEndFrame(vg);
  return s.surface->drawsTo(0);
}

// The positions are empty because the handlers take the point separately. Tests reuse one such
// event for press, drag and release, so its type stays a press throughout; the modifiers are what
// varies.
QMouseEvent press(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  return QMouseEvent(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton, modifiers);
}

// An action target that counts its "act" calls. The action captures this, so the object must stay
// where it was built.
struct Responds : app::Responder {
  Responds() {
    addAction("act", [this](app::MenuItem*) { ++calls; });
  }
  int calls = 0;
};

// The button is 20 by 10, so x 50 lies outside it. The third case leaves and returns, which shows
// that leaving suspends the click without cancelling the gesture.
TEST(TLNVGSimpleButtonTest, AClickCompletesOnlyWhenReleasedInside) {
  uitest::application();
  struct Case {
    const char* name;
    std::vector<QPointF> drags;
    QPointF release;
    bool clicks;
  } cases[] = {
      {"inside", {}, {5, 5}, true},
      {"released outside", {{50, 5}}, {50, 5}, false},
      {"out and back in", {{50, 5}, {5, 5}}, {5, 5}, true},
  };
  for (const auto& c : cases) {
    // A new button for each case, so state 1 at the end can come only from this gesture's click.
    auto button = std::make_shared<TLNVGSimpleButton>(QRectF(0, 0, 20, 10));
    int clicked = 0;
    // A completed click on an on/off button does three things, all checked below: it calls this
    // block, sends the action to the target and flips the state from 0 to 1.
    button->wrl_prepare_onoff_button([&](TLNVGSimpleButton*) { ++clicked; });
    Responds target;
    button->setTarget(&target);
    button->setAction("act");
    auto e = press();
    button->tl_mouseDown_at(&e, {5, 5});
    EXPECT_TRUE(button->isHighlighted()) << c.name;
    for (const auto& p : c.drags) button->tl_mouseDragged_at(&e, p);
    button->tl_mouseUp_at(&e, c.release);
    EXPECT_FALSE(button->isHighlighted()) << c.name;
    EXPECT_EQ(clicked, c.clicks ? 1 : 0) << c.name;
    EXPECT_EQ(target.calls, c.clicks ? 1 : 0) << c.name;
    EXPECT_EQ(button->state(), c.clicks ? 1 : 0) << c.name;
  }
  // Disabled: the whole gesture is ignored. A gone target gets nothing.
  auto button = std::make_shared<TLNVGSimpleButton>(QRectF(0, 0, 20, 10));
  int clicked = 0;
  button->wrl_prepare_base_button([&](TLNVGSimpleButton*) { ++clicked; });
  button->setAction("act");
  {
    // Destroyed at the end of this block while the button still has its action, so the later click
    // must find no target rather than call a dead one.
    Responds gone;
    button->setTarget(&gone);
  }
  button->setEnabled(false);
  auto e = press();
  button->tl_mouseDown_at(&e, {5, 5});
  button->tl_mouseUp_at(&e, {5, 5});
  EXPECT_EQ(clicked, 0);
  // The same gesture now clicks once, so the disabled press left nothing pending.
  button->setEnabled(true);
  button->tl_mouseDown_at(&e, {5, 5});
  button->tl_mouseUp_at(&e, {5, 5});
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(button->target(), nullptr);
  EXPECT_EQ(button->state(), 0);  // a push button does not toggle
}

// Type 4 is made as an on/off button, type 1 as a push button. Pressing gives 0.6 whether the
// state is 0 or 1, and disabling halves the resting alpha: 1.0 becomes 0.5 and 0.2 becomes 0.1.
TEST(TLNVGSimpleButtonTest, FillFollowsStateHighlightAndEnabled) {
  struct Case {
    unsigned type;
    long state;
    bool pressed, enabled;
    float alpha;
  } cases[] = {
      {1, 0, false, true, 0.2f}, {4, 1, false, true, 1.0f}, {4, 1, true, true, 0.6f},
      {4, 0, true, true, 0.6f},  {4, 1, false, false, 0.5f}, {1, 0, false, false, 0.1f},
  };
  for (const auto& c : cases) {
    Scene s;
    auto button = std::make_shared<TLNVGSimpleButton>(QRectF(10, 10, 60, 30));
    if (c.type == 4) {
      button->wrl_prepare_onoff_button({});
    } else {
      button->wrl_prepare_base_button({});
    }
    button->setState(c.state);
    button->setEnabled(c.enabled);
    auto e = press();
    // Pressed but not released, so the highlight is still on when the button is drawn.
    if (c.pressed) button->tl_mouseDown_at(&e, {5, 5});
    const auto fills = ofKind(drawAlone(s, button), Kind::Fill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_FLOAT_EQ(fills[0].paint.innerColor.a, c.alpha) << c.type << c.state << c.pressed << c.enabled;
    EXPECT_FLOAT_EQ(fills[0].paint.innerColor.r, 0);
  }
}

TEST(TLNVGSimpleButtonTest, TitleIsDrawnCentredTwiceAndATallTitleStartsAtTheTop) {
  Scene s;
  auto button = std::make_shared<TLNVGSimpleButton>(QRectF(0, 0, 80, 30));
  button->setTitle("Panic");
  button->setFont(gfx::Font{"AvenirNext-Regular", 15});
  const auto text = ofKind(drawAlone(s, button), Kind::Triangles);
  ASSERT_EQ(text.size(), 2u);  // one row, drawn twice at the same place
  EXPECT_EQ(text[0].bounds, text[1].bounds);
  const float middle = (text[0].bounds[0] + text[0].bounds[2]) / 2;
  // Half of the button's width of 80, with some room for the side bearings of the glyphs.
  EXPECT_NEAR(middle, 40, 2);

  auto tall = std::make_shared<TLNVGSimpleButton>(QRectF(0, 0, 80, 8));
  tall->setTitle("Panic");
  tall->setFont(gfx::Font{"AvenirNext-Regular", 15});
  const auto top = ofKind(drawAlone(s, tall), Kind::Triangles);
  ASSERT_EQ(top.size(), 2u);
  // The word has no descenders, so its glyphs end close to the baseline; the 5 units allow for
  // their margin.
  const double baseline = TLNVGCellMetricsFor(gfx::Font{"AvenirNext-Regular", 15}).baselineOffset;
  EXPECT_LT(top[0].bounds[3], baseline + 5);  // laid out from y 0, not centred upwards
}

// The knob is 10 wide, so a slider of 110 leaves it 100 of travel: value 0.9 puts its left edge at
// 90, and a press at 50 on the track gives 0.5.
TEST(TLNVGSliderTest, PressesJumpDragsMoveTheKnobWithinTheTrack) {
  uitest::application();
  TLNVGSlider slider(QRectF(0, 0, 110, 20));
  std::vector<double> told;
  slider.wrl_setSliderBlock([&](TLNVGSlider*, double v) { told.push_back(v); });
  slider.wrl_setSliderValue(0.9);
  EXPECT_TRUE(told.empty());  // shown, not told
  EXPECT_DOUBLE_EQ(slider.knob_x(), 90);

  auto plain = press(), option = press(Qt::AltModifier);
  slider.tl_mouseDown_at(&plain, {50, 10});
  EXPECT_DOUBLE_EQ(slider.wrl_sliderValue(), 0.5);
  // With Alt held the press gives 0.75, where a plain press at the same x gives 0.1.
  slider.tl_mouseDown_at(&option, {10, 10});
  EXPECT_DOUBLE_EQ(slider.wrl_sliderValue(), 0.75);
  // 108 over a travel of 100 would be 1.08, hence the limit.
  slider.tl_mouseDown_at(&plain, {108, 10});
  EXPECT_DOUBLE_EQ(slider.wrl_sliderValue(), 1.0);  // the last knob's width gives no more than 1
  EXPECT_EQ(told, (std::vector<double>{0.5, 0.75, 1.0}));

  // A drag that began on the track moves nothing.
  slider.wrl_setSliderValue(0.5);
  told.clear();
  slider.tl_mouseDown_at(&plain, {10, 10});
  // The press itself jumped to 0.1 and was reported; this leaves just the drag's reports to be
  // counted.
  told.clear();
  slider.tl_mouseDragged_at(&plain, {30, 10});
  EXPECT_TRUE(told.empty());

  // On the knob (at 10 now, value 0.1): past either end it stops at 0 or 100.
  slider.tl_mouseDown_at(&plain, {12, 10});
  // x 110, the slider's very edge, still counts as inside and moves the knob; 111 does not.
  slider.tl_mouseDragged_at(&plain, {110, 10});
  EXPECT_DOUBLE_EQ(slider.knob_x(), 100);
  EXPECT_DOUBLE_EQ(slider.wrl_sliderValue(), 1);
  slider.tl_mouseDragged_at(&plain, {111, 10});  // outside the slider: ignored
  slider.tl_mouseDragged_at(&plain, {0, 10});
  EXPECT_DOUBLE_EQ(slider.knob_x(), 0);
  EXPECT_DOUBLE_EQ(told.back(), 0);
  slider.tl_mouseUp_at(&plain, {0, 10});
  // The release ended the drag, so the next move must add no report.
  const auto count = told.size();
  slider.tl_mouseDragged_at(&plain, {50, 10});
  EXPECT_EQ(told.size(), count);
}

// Widths of 10, 8 and 0 leave a travel of 0, -2 and -10. Dividing by the first gives infinity or
// not a number, and by the others a value of the wrong sign, so the knob stays at 0 and nothing is
// reported.
TEST(TLNVGSliderTest, ASliderNoWiderThanItsKnobNeverDividesByItsTravel) {
  uitest::application();
  for (double width : {10.0, 8.0, 0.0}) {
    TLNVGSlider slider(QRectF(0, 0, width, 20));
    std::vector<double> told;
    slider.wrl_setSliderBlock([&](TLNVGSlider*, double v) { told.push_back(v); });
    slider.wrl_setSliderValue(0.5);
    EXPECT_EQ(slider.knob_x(), 0) << width;
    auto e = press();
    slider.tl_mouseDown_at(&e, {width + 5, 10});  // beside the knob
    slider.tl_mouseDown_at(&e, {2, 10});          // on it
    slider.tl_mouseDragged_at(&e, {width, 10});
    for (double v : told) EXPECT_TRUE(std::isfinite(v)) << width;
    EXPECT_TRUE(told.empty()) << width;
    EXPECT_TRUE(std::isfinite(slider.knob_x()));
  }
}

// Records registrations without acting on them. Delegates are held weakly, so the mixer never
// keeps a meter alive, and unregistering leaves the list untouched so that a test can still ask
// whether the entry has expired.
struct FakeMixer : QMSAudioMeterSource {
  void qms_register_delegate(std::weak_ptr<QMSAudioMixerNodeProtocol> d) override { delegates.push_back(d); }
  void qms_unregister_delegate(const QMSAudioMixerNodeProtocol* d) override { unregistered.push_back(d); }
  std::vector<std::weak_ptr<QMSAudioMixerNodeProtocol>> delegates;
  std::vector<const QMSAudioMixerNodeProtocol*> unregistered;
};

// Levels in dB, indexed by channel and then bus: left for channel 0, right for the others. The
// output is -6 dB on two channels whatever the input, so a test can tell which of the two the
// meter read.
QMSAudioMeterStatus reading(int channels, double left, double right, int buses = 1) {
  QMSAudioMeterStatus status;
  status.qms_channels = channels;
  for (int c = 0; c < channels; ++c) status.qms_post_average_power_input.push_back(std::vector<double>(buses, c ? right : left));
  status.qms_post_average_power_output = {std::vector<double>(buses, -6.0), std::vector<double>(buses, -6.0)};
  return status;
}

TEST(TLNVGMeterTest, ReadingsFromTheMeteringThreadShowOnlyWhatTheModeAndBusSelect) {
  Scene s;
  auto meter = std::make_shared<TLNVGMeter>(QRectF(20, 20, 100, 10));
  s.view->root()->addChild(meter);
  auto feed = [&](const QMSAudioMeterStatus& status) {
    // Delivers the reading from a second thread, as the metering does, and waits for it; the drain
    // then runs what was posted to this thread before the levels are read.
    std::thread([&] { meter->qms_metering_status(nullptr, status); }).join();
    uitest::drain();
  };
  feed(reading(2, 0, 0));
  EXPECT_EQ(meter->current_avg_left_norm(), 0);  // mode 0: ignored
  // Mode 2 shows the input levels, here of bus 0.
  meter->qms_set_monitor_busNumber(2, 0);
  feed(reading(1, 0, 0));
  EXPECT_EQ(meter->current_avg_left_norm(), 0);  // mono: ignored
  feed(reading(2, 0, -20));
  EXPECT_DOUBLE_EQ(meter->current_avg_left_norm(), 1);
  // The bar is the square root of the amplitude: -20 dB is 0.1, whose root is 0.316.
  EXPECT_NEAR(meter->current_avg_right_norm(), 0.316, 0.001);
  meter->qms_set_monitor_busNumber(2, 3);
  feed(reading(2, -40, -40));  // bus 3 of 1: the previous levels stay
  EXPECT_DOUBLE_EQ(meter->current_avg_left_norm(), 1);
  meter->qms_set_monitor_busNumber(1, 0);
  feed(reading(2, 0, 0));
  // Mode 1 shows the output: -6 dB is 0.501, whose root is 0.708. Had the meter read the 0 dB
  // input, this would be 1.
  EXPECT_NEAR(meter->current_avg_left_norm(), std::sqrt(std::pow(10, -6.0 / 20)), 1e-9);

  // 0 dB fills the width; -inf draws nothing; not a number (the mixer's fault
  // reading) fills the width in the fault colour, never passing for silence.
  meter->qms_set_monitor_busNumber(2, 0);
  // Two fills are one bar per channel. The field right is the width expected of each bar, not an
  // edge. 6 dB would come to 1.41 of the width and is held at 100.
  struct Case {
    double db;
    size_t fills;
    float right;
    bool fault;
  } cases[] = {{0, 2, 100, false}, {6, 2, 100, false}, {-INFINITY, 0, 0, false}, {NAN, 2, 100, true}};
  for (const auto& c : cases) {
    // Called on the test's own thread with no drain after it: the fault flag must be in place when
    // the call returns.
    meter->qms_metering_status(nullptr, reading(2, c.db, c.db));
    EXPECT_EQ(meter->current_fault_left(), c.fault) << c.db;
    const auto fills = ofKind(drawAlone(s, meter), Kind::Fill);
    ASSERT_EQ(fills.size(), c.fills) << c.db;
    for (const auto& fill : fills) {
      EXPECT_NEAR(fill.bounds[2] - fill.bounds[0], c.right, 1) << c.db;
      EXPECT_EQ(fill.paint.innerColor.g < 0.5f, c.fault) << c.db;
    }
  }
}

TEST(TLNVGMeterTest, OnlyAVisibleChangeAsksForAFrameAndReleaseLeavesTheMixer) {
  Scene s;
  auto mixer = std::make_shared<FakeMixer>();
  auto meter = std::make_shared<TLNVGMeter>(QRectF(0, 0, 100, 10));
  s.view->root()->addChild(meter);
  // Needed first, since in mode 0 the meter ignores its readings and no frame would ever be asked
  // for.
  meter->qms_set_monitor_busNumber(2, 0);
  mixer->qms_register_delegate(meter);
  // Registering is done by hand above; this tells the meter which mixer to leave when it is
  // destroyed.
  meter->setQms_registered_mixer(mixer);
  meter->qms_metering_status(nullptr, reading(2, -10, -10));
  uitest::drain();
  const int frames = s.frames(), passes = s.view->staticPasses();
  meter->qms_metering_status(nullptr, reading(2, -10, -10));
  uitest::drain();
  EXPECT_EQ(s.frames(), frames);  // same bar lengths: no frame
  // Just the left bar changes, and one frame is enough for it.
  meter->qms_metering_status(nullptr, reading(2, -3, -10));
  uitest::drain();
  EXPECT_EQ(s.frames(), frames + 1);
  EXPECT_EQ(s.view->staticPasses(), passes);  // dynamic: the static layer stays

  // Taken while the meter lives and afterwards compared as an address, never dereferenced.
  const QMSAudioMixerNodeProtocol* asDelegate = meter.get();
  std::weak_ptr<TLNVGMeter> weak = meter;
  // The view's root holds the meter as a child, so both the view and the test's own pointer must
  // go before it is destroyed.
  s.view.reset();
  meter.reset();
  EXPECT_TRUE(weak.expired());
  ASSERT_EQ(mixer->unregistered.size(), 1u);
  EXPECT_EQ(mixer->unregistered[0], asDelegate);
  EXPECT_TRUE(mixer->delegates[0].expired());
}

// Fills its menu with three tempo items whose represented objects are numbers.
void threeItems(QMenu& menu) {
  for (int v : {60, 120, 180}) {
    // The menu is passed as parent because addAction does not take ownership of the item.
    auto* item = new WRLMenuItem(QString::number(v) + " BPM", &menu);
    item->setRepresentedObject(base::Value(v));
    menu.addAction(item);
  }
}

TEST(TLNVGPopupButtonTest, SelectionByValueGivesTheTitleAndRedrawsOnlyOnChange) {
  Scene s;
  auto popup = std::make_shared<TLNVGPopupButton>(QRectF(10, 10, 100, 30));
  s.view->root()->addChild(popup);
  popup->wrl_prepare_popup_dynamic_button(threeItems);
  uitest::drain();
  EXPECT_EQ(popup->title(), "");
  // Counted after the drain, so a redraw asked for by the preparation is not mistaken for one
  // caused by the selection.
  const int passes = s.view->staticPasses();
  popup->wrl_select_menu_item_with_object(base::Value(120));
  EXPECT_EQ(popup->title(), "120 BPM");
  uitest::drain();
  // Unlike the meter, the popup is part of the static layer, so a new title costs a static pass.
  EXPECT_EQ(s.view->staticPasses(), passes + 1);
  popup->wrl_select_menu_item_with_object(base::Value(120));
  uitest::drain();
  EXPECT_EQ(s.view->staticPasses(), passes + 1);
  // No item holds 121, so the selection is cleared rather than left at 120.
  popup->wrl_select_menu_item_with_object(base::Value(121));
  EXPECT_EQ(popup->title(), "");
}

TEST(TLNVGPopupButtonTest, APressShowsThePressedLookThenTheMenuBelowTheButton) {
  Scene s;
  auto popup = std::make_shared<TLNVGPopupButton>(QRectF(10, 10, 100, 30));
  s.view->root()->addChild(popup);
  popup->wrl_prepare_popup_dynamic_button(threeItems);
  popup->wrl_select_menu_item_with_object(base::Value(60));
  int framesWhenOpen = -1;
  bool highlightedWhenOpen = false;
  QPoint openedAt;
  // The press below does not return until the menu closes, so the checks on the open menu are
  // queued beforehand and run inside the menu's own event loop. Without the close at the end of
  // this block the test would hang.
  QTimer::singleShot(0, [&] {
    QMenu* menu = popup->tl_menu();
    framesWhenOpen = s.frames();
    highlightedWhenOpen = popup->isHighlighted();
    openedAt = menu->pos();
    // Choosing the last item moves the selection.
    menu->actions().back()->trigger();
    menu->close();
  });
  const int before = s.frames();
  auto e = press();
  popup->tl_mouseDown_at(&e, {5, 5});
  EXPECT_TRUE(highlightedWhenOpen);
  EXPECT_GE(framesWhenOpen, before + 1);  // rendered before the menu ran
  EXPECT_FALSE(popup->isHighlighted());
  EXPECT_EQ(popup->title(), "180 BPM");
  // The button's bottom edge is at 10 + 30 = 40, and the menu opens 5 below it.
  EXPECT_EQ(openedAt, s.view->mapToGlobal(QPoint(10, 45)));

  // Disabled: half opacity, no menu.
  popup->setEnabled(false);
  bool opened = false;
  QTimer::singleShot(0, [&] { opened = popup->tl_menu()->isVisible(); });
  popup->tl_mouseDown_at(&e, {5, 5});
  uitest::drain();
  // No menu loop ran this time, so the queued check needs this to have fired before opened is
  // read.
  QCoreApplication::processEvents();
  EXPECT_FALSE(opened);
  const auto text = ofKind(drawAlone(s, popup), Kind::Triangles);
  ASSERT_FALSE(text.empty());
  EXPECT_FLOAT_EQ(text[0].paint.innerColor.a, 0.5f);
}

TEST(TLNVGCellTextTest, RowsAreLimitedByTheRectangleAndToEight) {
  Scene s;
  // The context and the fonts do not exist until a first render.
  s.view->tl_renderNow();
  NVGcontext* vg = s.view->vg();
  const gfx::Font font{"AvenirNext-Regular", 10}, missing{"NoSuchFace", 10};
  const double line = TLNVGCellMetricsFor(font).lineHeight;
  auto rows = [&](const std::string& text, const gfx::Font* f, QRectF rect, TLNVGHost* host) {
    s.surface->clear();
    nvgBeginFrame(vg, 200, 100, 1);
    TLNVGDrawCellText(host, vg, text, f, gfx::Color::srgb(1, 1, 1), TLNVGAlignLeft, rect);
    nvgEndFrame(vg);
    // Each row of text is recorded as two triangle calls, so half their number is the number of
    // rows.
    return ofKind(s.surface->drawsTo(0), Kind::Triangles).size() / 2;
  };
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += "row\n";
  // A rectangle 2 high still gets one row, exactly two line heights hold two, and a height of 1000
  // has room for all twelve rows, so there the limit of eight is what cuts.
  struct Case {
    const char* name;
    std::string text;
    const gfx::Font* font;
    QRectF rect;
    TLNVGHost* host;
    size_t rows;
  } cases[] = {
      {"one row", "Piano", &font, {0, 0, 100, 40}, s.view.get(), 1},
      {"empty", "", &font, {0, 0, 100, 40}, s.view.get(), 0},
      {"no font", "Piano", nullptr, {0, 0, 100, 40}, s.view.get(), 0},
      {"font that cannot load", "Piano", &missing, {0, 0, 100, 40}, s.view.get(), 0},
      {"no host", "Piano", &font, {0, 0, 100, 40}, nullptr, 0},
      {"shorter than a line", "a\nb\nc", &font, {0, 0, 100, 2}, s.view.get(), 1},
      {"two lines fit", "a\nb\nc", &font, {0, 0, 100, 2 * line}, s.view.get(), 2},
      {"cut at eight", twelve, &font, {0, 0, 100, 1000}, s.view.get(), 8},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.text, c.font, c.rect, c.host), c.rows) << c.name;
}

TEST(TLNVGCellTextTest, CellSizesAreCachedAndTheCacheIsBounded) {
  const gfx::Font font{"AvenirNext-Regular", 15};
  const double one = tl_cell_size("A", font, 0, {0, 0, 100, 30});
  EXPECT_GT(one, 10);
  // The size is a height that grows with the number of lines; empty text still counts as one line.
  EXPECT_DOUBLE_EQ(tl_cell_size("A\nB", font, 0, {0, 0, 100, 30}), 2 * one);
  EXPECT_DOUBLE_EQ(tl_cell_size("", font, 0, {0, 0, 100, 30}), one);
  // 600 different texts make more entries than the bound allows, so the cache must have dropped
  // some.
  for (int i = 0; i < 600; ++i) tl_cell_size(std::to_string(i), font, 0, {0, 0, 100, 30});
  EXPECT_LE(tl_cell_size_cache_count(), 513u);
}

TEST(TLNVGCellTextTest, ATitleTooLongForItsLineEndsWithAnEllipsisNeverMidCharacter) {
  // One unit per byte, which a character of two bytes makes visible.
  auto bytes = [](const std::string& t) { return static_cast<double>(t.size()); };
  const std::string ellipsis = "\u2026";  // three bytes
  // The ellipsis takes 3 of the width. At 24 that leaves 21 bytes, just up to the bracket. At 11
  // it leaves 8, "Default" and a space, and the space is dropped. At 5 it leaves 2, which would
  // split the second character, so just "H" stays. At 2 the ellipsis stands alone although it is
  // wider than the space.
  const struct {
    std::string text;
    double width;
    std::string shown;
  } cases[] = {
      {"Default ALSA Output (currently PipeWire Media Server)", 60, "Default ALSA Output (currently PipeWire Media Server)"},
      {"Default ALSA Output (currently PipeWire Media Server)", 24, "Default ALSA Output (" + ellipsis},
      {"Default ALSA Output", 11, "Default" + ellipsis},  // no space before the ellipsis
      {"H\u00e9llo", 5, "H" + ellipsis},                  // "é" is two bytes: not cut in two
      {"Piano", 2, ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(tl_ellipsized(c.text, c.width, bytes), c.shown) << c.text << " in " << c.width;
}

TEST(TLNVGTopBackgroundTest, GradientAndThreeFramedPanels) {
  Scene s;
  auto background = std::make_shared<TLNVGTopBackground>(QRectF(0, 0, 1080, 500));
  const auto calls = drawAlone(s, background);
  const auto fills = ofKind(calls, Kind::Fill);
  // The gradient is the single fill; the panels are drawn as outlines alone.
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_NEAR(fills[0].paint.innerColor.r, 0.8, 1e-6);  // hue 353: red with a little blue
  EXPECT_NEAR(fills[0].paint.outerColor.r, 0.5, 1e-6);
  EXPECT_GT(fills[0].paint.innerColor.b, 0);
  const auto strokes = ofKind(calls, Kind::Stroke);
  ASSERT_EQ(strokes.size(), 3u);
  for (const auto& stroke : strokes) EXPECT_FLOAT_EQ(stroke.paint.innerColor.a, 0.2f);
  // The third panel ends 40 above the background's bottom. The frame is just 100 high, so the
  // recorded bounds are not clipped to it.
  EXPECT_NEAR(strokes[2].bounds[3], 460, 1);
}

}  // namespace
