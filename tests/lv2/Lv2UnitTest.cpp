#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Lv2TestSupport.h"
#include "platform/units/lv2/Lv2Unit.h"
#include "platform/units/lv2/Lv2UnitImpl.h"
#include "platform/units/lv2/Lv2World.h"

using namespace units::lv2;

namespace {

constexpr double kRate = 48000;
constexpr std::uint32_t kBlock = 128;

Lv2MidiEvent note(std::uint32_t frame, std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
  Lv2MidiEvent event;
  event.frame = frame;
  event.size = 3;
  event.bytes[0] = status;
  event.bytes[1] = key;
  event.bytes[2] = velocity;
  return event;
}

class Lv2UnitTest : public ::testing::Test {
 protected:
  std::unique_ptr<Lv2Unit> make(const char* uri, std::string* error = nullptr) {
    std::string reason;
    auto unit = Lv2Unit::make(world_, uri, kRate, kBlock, &reason);
    if (error) *error = reason;
    EXPECT_TRUE(unit || error) << reason;
    return unit;
  }

  // Renders `blocks` blocks of stereo, the events in the first one; answers the left channel.
  std::vector<float> render(Lv2Unit& unit, int blocks, std::vector<Lv2MidiEvent> events = {},
                            const std::vector<float>* input = nullptr) {
    std::vector<float> left(kBlock * blocks), right(kBlock * blocks), in(kBlock);
    for (int b = 0; b < blocks; ++b) {
      if (input) std::copy(input->begin() + b * kBlock, input->begin() + (b + 1) * kBlock, in.begin());
      const float* inputs[2] = {in.data(), in.data()};
      float* outputs[2] = {left.data() + b * kBlock, right.data() + b * kBlock};
      unit.render(kBlock, inputs, 2, outputs, 2, b == 0 ? events.data() : nullptr, b == 0 ? events.size() : 0);
    }
    return left;
  }

  Lv2World world_{lv2test::mdaPath()};
};

}  // namespace

TEST_F(Lv2UnitTest, InstrumentsSoundANoteFromItsFrameOnAndNothingWithout) {
  for (const char* uri : {lv2test::kPiano, lv2test::kEPiano, lv2test::kJX10}) {
    SCOPED_TRACE(uri);
    auto unit = make(uri);
    ASSERT_TRUE(unit);
    EXPECT_EQ(lv2test::rms(render(*unit, 20).data(), 20 * kBlock), 0.0);
    const std::vector<float> out = render(*unit, 40, {note(64, 0x90, 60, 100)});
    EXPECT_EQ(lv2test::rms(out.data(), 64), 0.0) << "sound before the note's frame";
    EXPECT_GT(lv2test::rms(out.data() + 64, out.size() - 64), 0.01);  // above -40 dBFS
  }
}

TEST_F(Lv2UnitTest, NoteOffEndsTheNote) {
  auto unit = make(lv2test::kPiano);
  ASSERT_TRUE(unit);
  render(*unit, 10, {note(0, 0x90, 60, 100)});
  render(*unit, 1, {note(0, 0x80, 60, 0)});
  const std::vector<float> tail = render(*unit, 2000);  // about 5 s of release
  EXPECT_LT(lv2test::rms(tail.data() + tail.size() - kBlock * 10, kBlock * 10), 1e-4);
}

// A preset or state restore holds the render for its length; what was played
// meanwhile is played when it ends, the note-off above all.
TEST_F(Lv2UnitTest, ANoteOffDuringARestoreStillEndsTheNote) {
  struct Row {
    const char* name;
    bool held;
    std::uint32_t heldBefore;  // pitch bends played while held, before the note-off
  };
  const Row rows[] = {{"a note-off in a block that runs", false, 0},
                      {"a note-off in a held block", true, 0},
                      {"a note-off after held blocks filled the room", true, 1200}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto unit = make(lv2test::kJX10);
    ASSERT_TRUE(unit);
    render(*unit, 10, {note(0, 0x90, 60, 100)});
    EXPECT_GT(lv2test::rms(render(*unit, 10).data(), 10 * kBlock), 0.01);
    if (row.held) unit->impl().holdRender();
    const std::vector<Lv2MidiEvent> bends(64, note(0, 0xE0, 0, 64));
    for (std::uint32_t sent = 0; sent < row.heldBefore; sent += bends.size())
      EXPECT_EQ(lv2test::rms(render(*unit, 1, bends).data(), kBlock), 0.0) << "a held block is silent";
    render(*unit, 1, {note(0, 0x80, 60, 0)});
    if (row.held) unit->impl().releaseRender();
    const std::vector<float> tail = render(*unit, 2250);  // 6 s: its release lasts 5
    EXPECT_LT(lv2test::rms(tail.data() + tail.size() - kBlock * 10, kBlock * 10), 1e-4) << "the note still sounds";
  }
}

TEST_F(Lv2UnitTest, ParametersAreTheControlPortsClampedAndReported) {
  auto unit = make(lv2test::kPiano);
  ASSERT_TRUE(unit);
  ASSERT_FALSE(unit->parameters().empty());
  const Lv2Parameter& decay = unit->parameters().front();
  EXPECT_EQ(decay.symbol, "env_decay");
  EXPECT_EQ(decay.name, "Envelope Decay");
  EXPECT_FLOAT_EQ(unit->parameterValue(decay.id), 0.5f);
  std::vector<std::pair<std::uint32_t, float>> heard;
  unit->setParameterListener([&](std::uint32_t id, float value) { heard.emplace_back(id, value); });
  EXPECT_TRUE(unit->setParameterValue(decay.id, 7.f));
  EXPECT_FLOAT_EQ(unit->parameterValue(decay.id), 1.f);
  EXPECT_TRUE(unit->setParameterValue(decay.id, NAN));
  EXPECT_FLOAT_EQ(unit->parameterValue(decay.id), 0.5f);
  EXPECT_FALSE(unit->setParameterValue(9999, 0.f));
  EXPECT_TRUE(std::isnan(unit->parameterValue(9999)));
  EXPECT_EQ(heard, (std::vector<std::pair<std::uint32_t, float>>{{decay.id, 1.f}, {decay.id, 0.5f}}));
}

TEST_F(Lv2UnitTest, PresetsAreThePluginsOwnAndApplyTheirValues) {
  auto unit = make(lv2test::kJX10);
  ASSERT_TRUE(unit);
  const std::vector<Lv2Preset> presets = unit->presets();
  ASSERT_GT(presets.size(), 10u);
  for (const Lv2Preset& preset : presets) EXPECT_FALSE(preset.label.empty());
  // Presets differ from the defaults in at least one value: applying each changes something.
  int changed = 0;
  unit->setParameterListener([&](std::uint32_t, float) { ++changed; });
  std::vector<float> before;
  for (const auto& p : unit->parameters()) before.push_back(unit->parameterValue(p.id));
  ASSERT_TRUE(unit->applyPreset(presets.back().uri));
  std::vector<float> after;
  for (const auto& p : unit->parameters()) after.push_back(unit->parameterValue(p.id));
  EXPECT_NE(before, after);
  EXPECT_GT(changed, 0);
  std::string error;
  EXPECT_FALSE(unit->applyPreset("urn:tolvane:no-such-preset", &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(Lv2UnitTest, StateRoundTripsIntoANewInstanceOfTheSamePluginOnly) {
  auto unit = make(lv2test::kEPiano);
  ASSERT_TRUE(unit);
  const Lv2Parameter& first = unit->parameters().front();
  ASSERT_TRUE(unit->setParameterValue(first.id, 0.125f));
  const std::optional<std::string> state = unit->saveState();
  ASSERT_TRUE(state);

  auto copy = make(lv2test::kEPiano);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->parameterValue(first.id), 0.125f);
  EXPECT_TRUE(copy->restoreState(*state));
  EXPECT_FLOAT_EQ(copy->parameterValue(first.id), 0.125f);
  // It still plays after the restore.
  EXPECT_GT(lv2test::rms(render(*copy, 20, {note(0, 0x90, 64, 100)}).data(), 20 * kBlock), 0.01);

  auto other = make(lv2test::kPiano);
  ASSERT_TRUE(other);
  std::string error;
  EXPECT_FALSE(other->restoreState(*state, &error));
  EXPECT_NE(error.find("another plug-in"), std::string::npos);
  EXPECT_FALSE(other->restoreState("this is not turtle {{{", &error));
  EXPECT_FALSE(other->restoreState("", &error));
}

TEST_F(Lv2UnitTest, BypassedEffectPassesItsInputAndInstrumentsCannotBeBypassed) {
  auto delay = make(lv2test::kDelay);
  ASSERT_TRUE(delay);
  ASSERT_TRUE(delay->canBypass());
  std::vector<float> input(kBlock * 8);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = float(std::sin(i * 0.05));
  delay->setBypassed(true);
  EXPECT_TRUE(delay->isBypassed());
  EXPECT_EQ(render(*delay, 8, {}, &input), input);
  delay->setBypassed(false);
  EXPECT_NE(render(*delay, 8, {}, &input), input);

  auto piano = make(lv2test::kPiano);
  ASSERT_TRUE(piano);
  EXPECT_FALSE(piano->canBypass());
  piano->setBypassed(true);
  EXPECT_FALSE(piano->isBypassed());
}

TEST(Lv2UnitFailureTest, PluginsThatCannotBeMadeSayWhy) {
  Lv2World world(lv2test::mdaPath(lv2test::writeMissingBinaryBundle()));
  struct Case {
    const char* uri;
    double rate;
    std::uint32_t frames;
    const char* says;
  } cases[] = {
      {lv2test::kMissingBinary, kRate, kBlock, "could not be instantiated"},
      {"urn:tolvane:not-installed", kRate, kBlock, "is not installed"},
      {lv2test::kPiano, 0, kBlock, "sample rate"},
      {lv2test::kPiano, kRate, 0, "block length"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Lv2Unit::make(world, c.uri, c.rate, c.frames, &error), nullptr) << c.uri;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST_F(Lv2UnitTest, BlocksLongerThanTheBoundAreSilentNotOverrun) {
  auto unit = make(lv2test::kPiano);
  ASSERT_TRUE(unit);
  std::vector<float> left(kBlock * 2, 1.f), right(kBlock * 2, 1.f);
  float* outputs[2] = {left.data(), right.data()};
  const Lv2MidiEvent on = note(0, 0x90, 60, 100);
  unit->render(kBlock * 2, nullptr, 0, outputs, 2, &on, 1);
  EXPECT_EQ(lv2test::rms(left.data(), left.size()), 0.0);
  EXPECT_EQ(lv2test::rms(right.data(), right.size()), 0.0);
}
