/*
 * Renders small hand-made units one period at a time and checks what the unit base class adds
 * around them: placing time-stamped notes on frames, bypass, refusing settings and periods, and
 * calling render notifies. A test initializes its unit, queues MIDI or registers a notify, then
 * passes a Period's context to process and reads the samples or counters back. The two notify
 * tests run process on a second thread, so the flags and counters they share with it are atomic.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/units/AudioUnit.h"

namespace {

using namespace units;

// Writes 1.0 at the frame of each note-on, silence elsewhere.
class ClickInstrument : public AudioUnit {
 public:
  ClickInstrument() : AudioUnit({kTypeMusicDevice, fourCC("clik"), fourCC("test")}, "Click") {}

 protected:
  std::int32_t render(const RenderContext& c, const FrameMidiEvent* events, std::uint32_t count) override {
    // The silence goes in first, because the clicks below are written over it.
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch)
      for (std::uint32_t i = 0; i < c.frames; ++i) c.output.channels[ch][i] = 0;
    // Masking the low four bits accepts a note-on of any MIDI channel; velocity is not looked at.
    // The event's frame is used as an index unchecked, so it has to be below c.frames.
    for (std::uint32_t e = 0; e < count; ++e)
      if ((events[e].status & 0xf0) == 0x90)
        for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch) c.output.channels[ch][events[e].frame] = 1;
    return status::kNoErr;
  }
};

// Halves the first input bus. The bus is read without a check, so a caller has to set inputs with
// at least as many channels as the output has.
class Gain : public AudioUnit {
 public:
  Gain() : AudioUnit({kTypeEffect, fourCC("gain"), fourCC("test")}, "Gain") {}

 protected:
  std::int32_t render(const RenderContext& c, const FrameMidiEvent*, std::uint32_t) override {
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch)
      for (std::uint32_t i = 0; i < c.frames; ++i) c.output.channels[ch][i] = 0.5f * c.inputs[0].channels[ch][i];
    return status::kNoErr;
  }
};

// One stereo period and its context. The context points into this object's own channels array and
// vectors, so a copy would still refer to the original's buffers.
struct Period {
  std::vector<float> left, right;
  float* channels[2];
  RenderContext context;
  Period(std::uint64_t hostTime, std::uint32_t frames = 128, double rate = 48000) : left(frames), right(frames) {
    channels[0] = left.data();
    channels[1] = right.data();
    context.hostTime = hostTime;
    context.frames = frames;
    context.sampleRate = rate;
    context.output = {channels, 2};
  }
  // Looks at the left channel only; -1 means the period is silent.
  int firstClick() const {
    for (std::size_t i = 0; i < left.size(); ++i)
      if (left[i] != 0) return static_cast<int>(i);
    return -1;
  }
};

// Multiplying before dividing keeps the precision; the integer division then drops the last two
// thirds of a nanosecond.
constexpr std::uint64_t kPeriodNs = 128ull * 1'000'000'000 / 48000;  // 2,666,666 ns

TEST(AudioUnitTest, StampedNotesSoundAtTheirFrameAndNotesAlreadyPastAtTheNextPeriodsStart) {
  const std::uint64_t t0 = 1'000'000'000;
  // Stamps within a period land at their offset in it; stamps before the
  // render's time (a key just played, however long ago) at frame 0; stamps
  // from the period's end on wait for the period that holds them.
  const auto p = static_cast<std::int64_t>(kPeriodNs);
  // A frame of -1 means no click in that period. With p = 2,666,666, a stamp at p / 2 is 1,333,333
  // ns, or 63.99 frames at 48 kHz, hence 64; p + p / 4 is 666,666 ns into the second period, hence
  // 32. The two periods cover only 2 * p, so 3 * p sounds in neither.
  struct Case { std::int64_t stampOffsetNs; int frameNow; int frameNext; };
  const Case cases[] = {
      {-p / 2, 0, -1},
      {-3 * p, 0, -1},
      {0, 0, -1},
      {p / 2, 64, -1},
      {p - 1000, 127, -1},
      {p + 1, -1, 0},
      {p + p / 4, -1, 32},
      {3 * p, -1, -1},
  };
  for (const auto& c : cases) {
    // A fresh unit for each case, so a note still waiting from one case cannot sound in the next.
    ClickInstrument unit;
    ASSERT_EQ(unit.initialize(), 0);
    ASSERT_TRUE(unit.sendMidiEvent({t0 + c.stampOffsetNs, 0x90, 60, 100}));
    Period now(t0), next(t0 + kPeriodNs);
    unit.process(now.context);
    unit.process(next.context);
    // One frame of tolerance takes up the rounding of nanoseconds to frames.
    EXPECT_NEAR(now.firstClick(), c.frameNow, 1) << c.stampOffsetNs;
    EXPECT_NEAR(next.firstClick(), c.frameNext, 1) << c.stampOffsetNs;
  }
}

TEST(AudioUnitTest, EffectsTakeNoMidiAndPassThroughWhenBypassed) {
  Gain gain;
  ASSERT_EQ(gain.initialize(), 0);
  EXPECT_FALSE(gain.sendMidiEvent({0, 0x90, 60, 100}));
  std::vector<float> in(64, 1.0f);
  // Both channels read the same buffer of ones, so a processed sample is 0.5 and a bypassed one
  // 1.0.
  float* inChannels[2] = {in.data(), in.data()};
  AudioBus bus{inChannels, 2};
  for (bool bypass : {false, true}) {
    ASSERT_EQ(gain.setBypass(bypass), 0);
    Period p(1, 64);
    p.context.inputs = &bus;
    p.context.inputBusCount = 1;
    gain.process(p.context);
    EXPECT_FLOAT_EQ(p.right[10], bypass ? 1.0f : 0.5f);
  }
  ClickInstrument instrument;
  EXPECT_NE(instrument.setBypass(true), 0);
  EXPECT_FALSE(instrument.isBypassed());
}

TEST(AudioUnitTest, RefusesFormatChangesAndOversizedPeriodsWhileInitialised) {
  ClickInstrument unit;
  EXPECT_EQ(unit.setStreamFormat(Scope::Output, 0, {48000, 2}), 0);
  EXPECT_EQ(unit.setStreamFormat(Scope::Output, 1, {48000, 2}), status::kInvalidElement);
  EXPECT_EQ(unit.setStreamFormat(Scope::Output, 0, {0, 2}), status::kFormatNotSupported);
  EXPECT_EQ(unit.setMaximumFramesPerSlice(256), 0);
  Period before(1, 128);
  // The period fits the limit of 256 just set, so only the missing initialize can be the reason
  // for the refusal.
  EXPECT_EQ(unit.process(before.context), status::kUninitialized);
  ASSERT_EQ(unit.initialize(), 0);
  EXPECT_EQ(unit.setStreamFormat(Scope::Output, 0, {48000, 2}), 0);  // unchanged
  EXPECT_EQ(unit.setStreamFormat(Scope::Output, 0, {44100, 2}), status::kCannotDoInCurrentContext);
  EXPECT_EQ(unit.setMaximumFramesPerSlice(4096), status::kCannotDoInCurrentContext);
  Period big(1, 512);
  // A leftover value planted in the buffer: a refused period must still come back silent, not with
  // whatever was there before.
  big.left[3] = 7;
  EXPECT_EQ(unit.process(big.context), status::kTooManyFramesToProcess);
  EXPECT_EQ(big.left[3], 0);
}

TEST(AudioUnitTest, RemovingARenderNotifyWaitsForTheCallInFlight) {
  ClickInstrument unit;
  ASSERT_EQ(unit.initialize(), 0);
  struct Hook {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> gone{false};
    std::atomic<bool> calledAfterGone{false};
  } hook;
  // The unary plus turns the lambda into a plain function pointer, so its state has to come
  // through user. The sleep holds each call open for 300 us, which makes it likely that the
  // removal arrives in the middle of one.
  auto notify = +[](void* user, AudioUnit::RenderPhase phase, const RenderContext&) {
    auto* h = static_cast<Hook*>(user);
    if (phase != AudioUnit::RenderPhase::PreRender) return;
    if (h->gone) h->calledAfterGone = true;
    h->inside = true;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    h->inside = false;
    ++h->calls;
  };
  ASSERT_EQ(unit.addRenderNotify(notify, &hook), 0);
  std::atomic<bool> stop{false};
  std::thread render([&] {
    while (!stop) {
      Period p(1, 128);
      unit.process(p.context);
    }
  });
  while (hook.calls < 3) std::this_thread::yield();
  unit.removeRenderNotify(notify, &hook);
  EXPECT_FALSE(hook.inside);
  // Set only after the removal has returned, so a call that sees it came too late. The render
  // thread keeps going for another 5 ms to give such a call a chance to happen.
  hook.gone = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  render.join();
  EXPECT_FALSE(hook.calledAfterGone);
}

// Each registration's user data is a fresh object, deleted as soon as its
// removal returns: a call with a torn {notify, user data} pair or after the
// removal shows as a bad call here (and as a use after free under ASan).
TEST(AudioUnitTest, RenderNotifiesAddedAndRemovedWhileRenderingAreAlwaysCalledWithTheirOwnUserData) {
  ClickInstrument unit;
  ASSERT_EQ(unit.initialize(), 0);
  constexpr std::uint32_t kAlive = 0x600d600d;
  struct Hook {
    std::atomic<std::uint32_t> magic{kAlive};
  };
  // Static because a lambda without captures can't reach locals, and reset below because statics
  // keep their values if the test is repeated in one process.
  static std::atomic<int> calls{0}, badCalls{0};
  calls = 0;
  badCalls = 0;
  auto check = +[](void* user, AudioUnit::RenderPhase, const RenderContext&) {
    ++calls;
    if (!user || static_cast<Hook*>(user)->magic.load() != kAlive) ++badCalls;
  };
  std::atomic<bool> stop{false};
  std::thread render([&] {
    Period p(1, 128);
    while (!stop) unit.process(p.context);
  });
  // A notify that stays registered throughout shares the slots with the churn.
  auto steady = std::make_unique<Hook>();
  ASSERT_EQ(unit.addRenderNotify(check, steady.get()), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::uint64_t rounds = 0;
  while (std::chrono::steady_clock::now() < until) {
    // Two hooks per round, so that one is removed while the other is still registered. Clearing
    // magic after each removal exposes a late call even before the memory is freed at the end of
    // the round.
    auto a = std::make_unique<Hook>(), b = std::make_unique<Hook>();
    ASSERT_EQ(unit.addRenderNotify(check, a.get()), 0);
    ASSERT_EQ(unit.addRenderNotify(check, b.get()), 0);
    unit.removeRenderNotify(check, a.get());
    a->magic = 0;
    unit.removeRenderNotify(check, b.get());
    b->magic = 0;
    ++rounds;
  }
  stop = true;
  render.join();
  unit.removeRenderNotify(check, steady.get());
  // Guards against an empty pass: no bad calls means little unless many rounds and calls took
  // place.
  EXPECT_GT(rounds, 1000u);
  EXPECT_GT(calls.load(), 1000);
  EXPECT_EQ(badCalls.load(), 0);
}

TEST(AudioUnitTest, IdentityIsThreeFourCharacterCodes) {
  EXPECT_EQ(componentIdentity({kTypeMusicDevice, fourCC("dls "), kManufacturerSystem}), "aumu-dls -appl");
  // A zero subtype or manufacturer in the first description matches any value, while the type
  // still has to agree.
  EXPECT_TRUE(ComponentDescription::matches({kTypeEffect, 0, 0}, {kTypeEffect, fourCC("abcd"), fourCC("efgh")}));
  EXPECT_FALSE(ComponentDescription::matches({kTypeEffect, 0, 0}, {kTypeMusicDevice, 0, 0}));
}

}  // namespace
