#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "Lv2TestSupport.h"
#include "platform/units/lv2/Lv2Unit.h"
#include "platform/units/lv2/Lv2World.h"
#include "tests/units/RenderThreadTrap.h"

using namespace units::lv2;
using testsupport::RenderThreadTrap;

namespace {

constexpr std::uint32_t kBlock = 128;

struct Stereo {
  std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
  float* channels[2] = {left.data(), right.data()};
  const float* inputs[2] = {left.data(), right.data()};
};

std::unique_ptr<Lv2Unit> make(Lv2World& world, const char* uri) {
  std::string error;
  auto unit = Lv2Unit::make(world, uri, 48000, kBlock, &error);
  EXPECT_TRUE(unit) << uri << ": " << error;
  return unit;
}

}  // namespace

TEST(Lv2RenderTest, RenderingNotesAndEffectsNeitherAllocatesNorLocks) {
  if (!RenderThreadTrap::available()) GTEST_SKIP() << "the trap is off in sanitizer builds";
  // mda's plug-ins allocate nothing themselves when they run, so what is
  // counted is the host's.
  Lv2World world(lv2test::mdaPath(lv2test::probePath()));
  auto piano = make(world, lv2test::kPiano);
  auto delay = make(world, lv2test::kDelay);
  auto leslie = make(world, "http://drobilla.net/plugins/mda/Leslie");
  auto probe = make(world, lv2test::kTimeProbe);
  ASSERT_TRUE(piano && delay && leslie && probe);
  Stereo buffer;
  std::size_t allocations = 0, locks = 0;
  double level = 0;
  std::thread render([&] {
    RenderThreadTrap trap;
    const std::size_t a0 = RenderThreadTrap::allocations(), l0 = RenderThreadTrap::locks();
    for (int b = 0; b < 400; ++b) {
      Lv2MidiEvent events[2] = {{5, 3, {0x90, std::uint8_t(48 + b % 24), 100}}, {90, 3, {0x80, std::uint8_t(48 + (b + 12) % 24), 0}}};
      piano->render(kBlock, nullptr, 0, buffer.channels, 2, events, 2);
      delay->render(kBlock, buffer.inputs, 2, buffer.channels, 2, nullptr, 0);
      leslie->render(kBlock, buffer.inputs, 2, buffer.channels, 2, nullptr, 0);
      // A new tempo every block: the time position is forged every time.
      const Lv2Transport transport{100.0 + b, b * 0.01};
      probe->render(kBlock, buffer.inputs, 2, buffer.channels, 2, events, 2, &transport);
      level = std::max(level, lv2test::rms(buffer.left.data(), kBlock));
    }
    allocations = RenderThreadTrap::allocations() - a0;
    locks = RenderThreadTrap::locks() - l0;
  });
  render.join();
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(locks, 0u);
  EXPECT_GT(level, 0.01);
  EXPECT_EQ(probe->outputValue(lv2test::probe::kPositions), 400);
}

TEST(Lv2RenderTest, StateRestoredWhileRenderingHoldsTheRenderWhichNeverWaits) {
  Lv2World world(lv2test::mdaPath());
  auto piano = make(world, lv2test::kPiano);
  ASSERT_TRUE(piano);
  const std::uint32_t id = piano->parameters().front().id;
  piano->setParameterValue(id, 0.2f);
  const std::string low = *piano->saveState();
  piano->setParameterValue(id, 0.8f);
  const std::string high = *piano->saveState();

  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::size_t allocations = 0, locks = 0;
  std::thread render([&] {
    RenderThreadTrap trap;
    Stereo buffer;
    const std::size_t a0 = RenderThreadTrap::allocations(), l0 = RenderThreadTrap::locks();
    for (int b = 0; !stop.load(); ++b) {
      Lv2MidiEvent on{0, 3, {0x90, std::uint8_t(40 + b % 40), 90}};
      piano->render(kBlock, nullptr, 0, buffer.channels, 2, &on, b % 8 == 0 ? 1 : 0);
      if (!std::isfinite(lv2test::rms(buffer.left.data(), kBlock))) finite = false;
    }
    allocations = RenderThreadTrap::allocations() - a0;
    locks = RenderThreadTrap::locks() - l0;
  });
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(piano->restoreState(i % 2 ? high : low));
    EXPECT_FLOAT_EQ(piano->parameterValue(id), i % 2 ? 0.8f : 0.2f);
  }
  stop = true;
  render.join();
  EXPECT_TRUE(finite.load());
  if (RenderThreadTrap::available()) {
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
  }
}

TEST(Lv2RenderTest, LatencyIsWhatThePluginReportsAfterItRuns) {
  Lv2World world("/usr/lib/lv2");
  auto limiter = make(world, "urn:zamaudio:ZaMaximX2");
  auto delay = make(world, lv2test::kDelay);
  ASSERT_TRUE(limiter && delay);
  EXPECT_EQ(limiter->latency(), 0u);  // nothing reported before the first run
  Stereo buffer;
  limiter->render(kBlock, buffer.inputs, 2, buffer.channels, 2, nullptr, 0);
  delay->render(kBlock, buffer.inputs, 2, buffer.channels, 2, nullptr, 0);
  EXPECT_GT(limiter->latency(), 0u);
  EXPECT_EQ(delay->latency(), 0u);  // no latency port
}
