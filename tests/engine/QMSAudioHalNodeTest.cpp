/*
 * Drives an output node against in-process audio services that hold two devices, and checks both
 * what the node reports and what reaches its output unit. The fixture makes the node on the system
 * default output, so a test that needs the four-channel device first has to choose it by id.
 * Settings then go through the node, while the unit beneath is read directly to confirm them.
 * Failing channel map writes come from a stub unit that answers with a given status.
 */
#include "engine/QMSAudioHalNode.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/QMSAudioOutputNode.h"
#include "engine/records/QMSAudioValueRange.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/units/OutputUnit.h"

namespace {

using units::Scope;
using units::StreamFormat;

class QMSAudioHalNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests below count on these numbers: the buffer size is held against 2048, and the
    // latency sums add 32 and 8.
    audio::InProcessAudioServices::DeviceLayout four;
    four.uid = "four";
    four.name = "Four";
    four.outputChannels = 4;
    four.minPeriodFrames = 64;
    four.maxPeriodFrames = 2048;
    four.deviceLatencyFrames = 32;
    four.safetyOffsetFrames = 8;
    four_ = services_->addDevice(four);
    audio::InProcessAudioServices::DeviceLayout two;
    two.uid = "two";
    two.name = "Two";
    two_ = services_->addDevice(two);
    services_->setDefaultOutput("two");
    node_ = QMSAudioOutputNode::QMSAudioOutputDefault(services_);
  }
  units::OutputUnit& unit() { return *node_->qms_output_unit(); }
  // One period of the running output, as the device would play it: channel
  // n of the graph at n / 4.
  std::vector<float> playOnce() {
    struct Ones final : units::RenderSource {
      void pull(const units::RenderContext& c) override {
        for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch)
          for (std::uint32_t f = 0; f < c.frames; ++f) c.output.channels[ch][f] = float(ch + 1) / 4;
      }
    } ones;
    // Start and stop are paired in here, so the unit is idle again on return and a caller can
    // change the channel map and play once more in a loop. The source lives on this stack frame,
    // so the output has to stop before the return.
    EXPECT_EQ(unit().initialize(), 0);
    EXPECT_EQ(unit().startOutput(&ones), 0);
    auto buffer = services_->outputs().back()->renderPeriod(1);
    unit().stopOutput();
    unit().uninitialize();
    return buffer;
  }

  std::shared_ptr<audio::InProcessAudioServices> services_ = std::make_shared<audio::InProcessAudioServices>();
  audio::DeviceDescription four_, two_;
  std::shared_ptr<QMSAudioOutputNode> node_;
};

TEST_F(QMSAudioHalNodeTest, DefaultOutputLearnsTheSystemDefaultWhenTheRateIsSet) {
  // Making the node does not yet give it a device id: it stays 0 until a rate is set.
  EXPECT_EQ(node_->qms_device_id(), 0u);
  auto result = node_->qms_set_sample_rate_channels_num_input(48000, 2, false);
  EXPECT_EQ(result->qms_status(), 0);
  EXPECT_EQ(node_->qms_device_id(), two_.id);
  StreamFormat device, graph;
  unit().streamFormat(Scope::Output, 0, &device);
  unit().streamFormat(Scope::Input, 0, &graph);
  EXPECT_EQ(device.sampleRate, 48000);
  EXPECT_EQ(graph.sampleRate, 48000);
  EXPECT_EQ(node_->qms_stream_format().mChannelsPerFrame, 2u);
  EXPECT_FALSE(node_->qms_is_input());
}

TEST_F(QMSAudioHalNodeTest, ARateTheDeviceDoesNotTakeGivesWayToTheNearestOneBothSidesRunAt) {
  ASSERT_EQ(node_->qms_set_device_id(four_.id)->qms_status(), 0);  // 44100, 48000, 96000
  // 22050 lies below all three rates and gets the lowest. 88200 is 7200 away from 96000 but 40200
  // from 48000, so it goes up. The result's object carries the rate that was set, which can differ
  // from the one asked for.
  for (const auto& [asked, set] : std::vector<std::pair<double, double>>{{96000, 96000}, {22050, 44100}, {88200, 96000}}) {
    auto result = node_->qms_set_sample_rate_channels_num_input(asked, 2, false);
    EXPECT_EQ(result->qms_status(), 0);
    EXPECT_EQ(std::any_cast<double>(result->qms_object()), set) << asked;
    StreamFormat device, graph;
    unit().streamFormat(Scope::Output, 0, &device);
    unit().streamFormat(Scope::Input, 0, &graph);
    EXPECT_EQ(device.sampleRate, set);
    EXPECT_EQ(graph.sampleRate, set);
  }
  auto rates = node_->qms_available_nominal_sample_rate();
  ASSERT_EQ(rates->qms_status(), 0);
  EXPECT_EQ(std::any_cast<std::vector<std::shared_ptr<QMSAudioValueRange>>>(rates->qms_object()).size(), 3u);
}

TEST(QMSAudioHalNodeRateTest, TheNearestRateOfTheDevicesRangesThenTheHigherOfTwoAsNear) {
  const std::vector<audio::SampleRateRange> fixed{{44100, 44100}, {48000, 48000}}, range{{8000, 192000}};
  EXPECT_EQ(QMSAudioHalNode::qms_nearest_rate(fixed, 96000), 48000);
  EXPECT_EQ(QMSAudioHalNode::qms_nearest_rate(fixed, 8000), 44100);
  // 46050 is 1950 away from both rates, so the tie rule decides.
  EXPECT_EQ(QMSAudioHalNode::qms_nearest_rate(fixed, 46050), 48000);
  // A rate inside a range comes back unchanged, and one beyond it becomes the nearer end. With no
  // ranges the answer is 0, which a caller must not take for a usable rate.
  EXPECT_EQ(QMSAudioHalNode::qms_nearest_rate(range, 88200), 88200);
  EXPECT_EQ(QMSAudioHalNode::qms_nearest_rate(range, 384000), 192000);
  EXPECT_EQ(QMSAudioHalNode::qms_nearest_rate({}, 44100), 0);
}

TEST_F(QMSAudioHalNodeTest, BufferSizeIsClampedToTheMaximumOnly) {
  ASSERT_EQ(node_->qms_set_device_id(four_.id)->qms_status(), 0);
  // A request over the limit is cut to 2048 and still reports success, so a caller has to read the
  // size back to know what it got.
  EXPECT_EQ(node_->qms_set_buffersize(4096)->qms_status(), 0);
  EXPECT_EQ(unit().bufferFrames(), 2048u);
  EXPECT_EQ(node_->qms_set_buffersize(32)->qms_status(), 0);
  EXPECT_EQ(unit().bufferFrames(), 32u);  // below the minimum: the device's to round
}

TEST_F(QMSAudioHalNodeTest, ChannelNumbersRouteTheGraphOntoDeviceChannels) {
  ASSERT_EQ(node_->qms_set_device_id(four_.id)->qms_status(), 0);
  // Entry i of the list is the device channel, counted from 1, for graph channel i; the unit's map
  // counts from 0 and holds -1 for a graph channel that goes nowhere. So {3, 4} becomes {2, 3},
  // and the graph's 0.25 and 0.5 land on the third and fourth samples of the device frame. An
  // empty list silences both graph channels.
  const struct {
    std::vector<std::int64_t> channels;
    std::vector<std::int32_t> unitMap;
    std::vector<float> deviceFrame;
  } cases[] = {
      {{3, 4}, {2, 3}, {0, 0, 0.25f, 0.5f}},
      {{1, 2}, {0, 1}, {0.25f, 0.5f, 0, 0}},
      {{}, {-1, -1}, {0, 0, 0, 0}},
      {{1, 5}, {0, -1}, {0.25f, 0, 0, 0}},  // no fifth channel: ignored
      {{0, 2}, {-1, 1}, {0, 0.5f, 0, 0}},
  };
  for (const auto& c : cases) {
    auto result = node_->qms_set_channel_mapping(c.channels);
    EXPECT_EQ(result->qms_status(), 0);
    EXPECT_FALSE(result->qms_error());
    EXPECT_EQ(unit().channelMap(), c.unitMap);
    const auto buffer = playOnce();
    ASSERT_GE(buffer.size(), 4u);
    EXPECT_EQ(std::vector<float>(buffer.begin(), buffer.begin() + 4), c.deviceFrame);
  }
}

// An output unit whose channel map write fails as told.
class RefusingUnit final : public units::OutputUnit {
 public:
  RefusingUnit(std::uint32_t device, std::int32_t answer)
      : OutputUnit({units::kTypeOutput, units::fourCC("def "), units::kManufacturerSystem}, "Refusing"),
        device_(device), answer_(answer) {}
  std::int32_t setDeviceId(std::uint32_t id) override { return device_ = id, 0; }
  std::uint32_t deviceId() const override { return device_; }
  std::int32_t setBufferFrames(std::uint32_t) override { return 0; }
  std::uint32_t bufferFrames() const override { return 128; }
  // Counts the attempt and returns the status given at construction. The map is dropped, and
  // channelMap() goes on answering {0, 1}.
  std::int32_t setChannelMap(const std::vector<std::int32_t>&) override { return ++writes, answer_; }
  std::vector<std::int32_t> channelMap() const override { return {0, 1}; }
  units::OutputLatencyFrames latency() const override { return {}; }
  std::int32_t startOutput(units::RenderSource*) override { return 0; }
  void stopOutput() override {}
  bool isOutputRunning() const override { return false; }
  void setFailureHandler(FailureHandler) override {}
  int writes = 0;

 private:
  std::uint32_t device_;
  std::int32_t answer_;
};

TEST_F(QMSAudioHalNodeTest, AFailedChannelMapWriteIsReportedNotCalledSuccess) {
  auto refusing = std::make_shared<RefusingUnit>(four_.id, units::status::kInvalidPropertyValue);
  QMSAudioHalNode node(nullptr, refusing, services_);
  auto result = node.qms_set_channel_mapping({3, 4});
  EXPECT_EQ(refusing->writes, 1);
  EXPECT_EQ(result->qms_status(), units::status::kInvalidPropertyValue);
  ASSERT_TRUE(result->qms_error());
  EXPECT_NE(result->qms_error()->message.find("qms_set_channel_mapping"), std::string::npos);

  // A map that cannot be written now is the not-writable error the build fails on.
  auto locked = std::make_shared<RefusingUnit>(four_.id, units::status::kPropertyNotWritable);
  QMSAudioHalNode lockedNode(nullptr, locked, services_);
  auto notWritable = lockedNode.qms_set_channel_mapping({1, 2});
  // The status stays 0 here and the error object alone tells of the refusal, so a caller that
  // checks just the status would miss it.
  EXPECT_EQ(notWritable->qms_status(), 0);
  ASSERT_TRUE(notWritable->qms_error());
  EXPECT_EQ(notWritable->qms_error()->message, "Channel Mapping not writable");
  EXPECT_EQ(notWritable->qms_error()->level, 4);
}

TEST_F(QMSAudioHalNodeTest, DeviceInformationAndLatency) {
  ASSERT_EQ(node_->qms_set_device_id(four_.id)->qms_status(), 0);
  ASSERT_EQ(node_->qms_set_buffersize(256)->qms_status(), 0);
  ASSERT_EQ(node_->qms_fill_info()->qms_status(), 0);
  EXPECT_EQ(node_->qms_device_id(), four_.id);
  EXPECT_EQ(node_->qms_buffer_size_frames(), 256u);
  EXPECT_EQ(node_->qms_stream_format().mChannelsPerFrame, 4u);

  struct Silence final : units::RenderSource {
    void pull(const units::RenderContext&) override {}
  } silence;
  ASSERT_EQ(unit().initialize(), 0);
  ASSERT_EQ(unit().startOutput(&silence), 0);
  // A period of 256, one more queued, the device's 32 and its safety offset of 8.
  EXPECT_EQ(node_->qms_samples_latency(), 256u + 256u + 32u + 8u);
  // The safety offset is kept apart from this latency: 256 + 32 is 288, with the 8 read
  // separately. The 552 above is larger because it also counts the offset and the queued period.
  ASSERT_EQ(node_->qms_fill_info()->qms_status(), 0);
  EXPECT_EQ(node_->qms_safety_offset(), 8u);
  EXPECT_EQ(node_->qms_latency(), 256u + 32u);
  unit().stopOutput();

  // Once the device is gone its old id fails both ways: the query answers -ENODEV with a message
  // naming the property it was reading, and choosing the device is refused.
  services_->removeDevice("four");
  auto gone = node_->qms_fill_info(four_.id);
  EXPECT_EQ(gone->qms_status(), -ENODEV);
  ASSERT_TRUE(gone->qms_error());
  EXPECT_NE(gone->qms_error()->message.find("qms_fill_info kAudioDevicePropertySafetyOffset"), std::string::npos);
  EXPECT_NE(node_->qms_set_device_id(four_.id)->qms_status(), 0);
}

TEST_F(QMSAudioHalNodeTest, NoDeviceAtAllGivesNoLatency) {
  services_->setDefaultOutput("");
  // The latency is a bare number, so a missing device reads as 0; the fill call is the one that
  // reports failure.
  EXPECT_EQ(node_->qms_samples_latency(), 0u);
  EXPECT_NE(node_->qms_fill_info()->qms_status(), 0);
}

}  // namespace
