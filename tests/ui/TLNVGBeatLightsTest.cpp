// The metronome's beat lights: the circles' geometry and colours, the flash
// table, and polling only while the metronome runs, redrawing only on change.

#include <gtest/gtest.h>

#include "ui/documents/QMSShellSeams.h"
#include "platform/base/NotificationCenter.h"
#include "platform/gfx/RecordingSurface.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/vector/TLNVGBeatLights.h"

namespace {

using gfx::RecordedCall;

struct ClockMetronome : QMSMetronomeSeam {
  bool on() override { return isOn; }
  void setOn(bool value) override {
    isOn = value;
    base::NotificationCenter::defaultCenter().post("TLMetronomeDidChange");
  }
  double bpm() override { return 120; }
  long beatsPerBar() override { return beats; }
  void setBeatsPerBar(long value) override { beats = value; }
  float volume() override { return 0.5f; }
  void setVolume(float) override {}
  double tl_tap() override { return 0; }
  long tl_beat_now(double* s) override {
    *s = isOn && beat >= 0 ? since : 1e9;
    return isOn ? beat : -1;
  }
  bool isOn = false;
  long beats = 4, beat = -1;
  double since = 0;
};

struct Installed {
  QMSShellSeams saved = QMSShellSeams::shared();
  std::shared_ptr<ClockMetronome> metronome = std::make_shared<ClockMetronome>();
  Installed() {
    uitest::application();
    QMSShellSeams seams = saved;
    seams.metronome = metronome;
    QMSShellSeams::install(seams);
  }
  ~Installed() { QMSShellSeams::install(saved); }
};

struct Circle {
  float cx, radius;
  NVGcolor fill;
};

// The fills, centre and radius from their bounds (the fringe removed).
std::vector<Circle> circles(NVGcontext* vg, gfx::RecordingSurface& surface, long n, long current, bool on, float flash,
                            std::vector<RecordedCall>* strokes = nullptr) {
  surface.clear();
  nvgBeginFrame(vg, 200, 100, 1);
  TLMetronomeDrawBeats(vg, n, current, on, 72, 28, flash);
  nvgEndFrame(vg);
  std::vector<Circle> out;
  for (const auto& c : surface.drawsTo(0)) {
    if (c.kind == RecordedCall::Kind::Fill)
      out.push_back({(c.bounds[0] + c.bounds[2]) / 2, (c.bounds[2] - c.bounds[0] + 1) / 2, c.paint.innerColor});
    else if (strokes && c.kind == RecordedCall::Kind::Stroke)
      strokes->push_back(c);
  }
  return out;
}

TEST(TLNVGBeatLightsTest, CirclesSitInTheirCellsWithTheAccentsLargerAndLitInOrange) {
  gfx::RecordingSurface surface;
  NVGcontext* vg = gfx::RecordingSurface::makeContext(surface);
  // 4/4 in 72 x 28: cells of 18, r = min(5.76, 8.4), the first beat 7.2.
  auto c = circles(vg, surface, 4, 0, true, 0);
  ASSERT_EQ(c.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(c[i].cx, 9 + 18 * i, 0.01) << i;
  EXPECT_NEAR(c[0].radius, 7.2, 0.05);
  EXPECT_NEAR(c[1].radius, 5.76, 0.05);
  EXPECT_FLOAT_EQ(c[0].fill.g, 0.5f);  // the lit accent is orange at 0.55
  EXPECT_FLOAT_EQ(c[0].fill.a, 0.55f);
  EXPECT_FLOAT_EQ(c[1].fill.a, 0.3f);  // the others dark

  // 6/8: the first and fourth are accents; the fourth lit is orange, a second beat white.
  c = circles(vg, surface, 6, 3, true, 0);
  ASSERT_EQ(c.size(), 6u);
  EXPECT_NEAR(c[3].radius, c[0].radius, 0.01);
  EXPECT_GT(c[3].radius, c[1].radius);
  EXPECT_FLOAT_EQ(c[3].fill.g, 0.5f);
  c = circles(vg, surface, 6, 1, true, 0);
  EXPECT_FLOAT_EQ(c[1].fill.g, 1);

  // Half a flash: fill at 0.775, a ring 1.25 wider at alpha 0.3.
  std::vector<RecordedCall> strokes;
  c = circles(vg, surface, 4, 0, true, 0.5f, &strokes);
  EXPECT_FLOAT_EQ(c[0].fill.a, 0.775f);
  ASSERT_EQ(strokes.size(), 4u);  // three outlines and the ring
  const auto& ring = strokes[0];
  EXPECT_NEAR(ring.paint.innerColor.a, 0.3f, 1e-4);
  // Its bounds carry half the 1.5 width and the half-unit fringe.
  EXPECT_NEAR((ring.bounds[2] - ring.bounds[0]) / 2 - 0.75 - 0.5, 7.2 + 1.25, 0.05);

  // Off: every circle dark whatever the beat; one circle below two beats.
  c = circles(vg, surface, 4, 2, false, 1);
  for (const auto& circle : c) EXPECT_FLOAT_EQ(circle.fill.a, 0.18f);
  EXPECT_EQ(circles(vg, surface, 0, 0, true, 0).size(), 1u);
  nvgDeleteInternal(vg);
}

TEST(TLNVGBeatLightsTest, TheFlashFallsToNothingIn150MsInEighths) {
  const std::pair<double, float> table[] = {{0, 1}, {0.009, 1}, {0.0095, 0.875}, {0.075, 0.5}, {0.1, 0.375}, {0.14, 0.125},
                                            {0.15, 0}, {3, 0}};
  for (const auto& [seconds, flash] : table) EXPECT_FLOAT_EQ(TLNVGBeatLights::tl_flash_for(seconds), flash) << seconds;
}

TEST(TLNVGBeatLightsTest, PollsOnlyWhileTheMetronomeRunsAndRedrawsOnlyWhenThePictureChanges) {
  Installed installed;
  auto& metronome = *installed.metronome;
  uitest::CountingHost host;
  auto alive = std::make_shared<int>(0);
  auto root = std::make_shared<TLNVGWidget>(QRectF(0, 0, 100, 100));
  root->setHost(&host, alive);
  auto lights = std::make_shared<TLNVGBeatLights>(QRectF(0, 0, 72, 28));
  root->addChild(lights);
  EXPECT_TRUE(lights->tl_dynamic());
  EXPECT_FALSE(lights->polling());

  metronome.setOn(true);
  uitest::drain();
  EXPECT_TRUE(lights->polling());
  const int before = host.renders;
  metronome.beat = 0;
  metronome.since = 0.075;
  lights->tl_tick();
  EXPECT_EQ(lights->current(), 0);
  EXPECT_FLOAT_EQ(lights->flash(), 0.5f);
  lights->tl_tick();
  metronome.since = 0.08;  // still half a flash
  lights->tl_tick();
  EXPECT_EQ(host.renders, before + 1);
  metronome.since = 0.2;
  lights->tl_tick();
  EXPECT_EQ(host.renders, before + 2);

  metronome.setOn(false);
  uitest::drain();
  EXPECT_FALSE(lights->polling());
  EXPECT_EQ(lights->current(), -1);
  EXPECT_FLOAT_EQ(lights->flash(), 0);
}

TEST(TLNVGBeatLightsTest, TheTimerTicksAtThirtyHertzWhileOn) {
  Installed installed;
  installed.metronome->isOn = true;
  installed.metronome->beat = 1;
  auto lights = std::make_shared<TLNVGBeatLights>(QRectF(0, 0, 72, 28));
  ASSERT_TRUE(lights->polling());
  testsupport::spinUntil([&] { return lights->current() == 1; }, std::chrono::milliseconds(2000));
  EXPECT_EQ(lights->current(), 1);
}

}  // namespace
