/*
 * Exercises the audio services that run without hardware: the test adds and removes devices, and
 * it plays the device's part by calling renderPeriod itself. An AudioOutput is set up and started
 * through the public interface, while outputs() gives the driving side of the same object.
 * Rendering, failures and the end of a stream therefore happen step by step on the test's own
 * thread, with no waiting.
 */
#include "platform/audio/InProcessAudioServices.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace audio {
namespace {

// Leaves the id unset, so that addDevice picks one; callers that need it take it from the returned
// description.
InProcessAudioServices::DeviceLayout layout(std::string uid, std::uint32_t outputs, std::uint32_t inputs = 0) {
  InProcessAudioServices::DeviceLayout l;
  l.uid = uid;
  l.name = "Device " + uid;
  l.outputChannels = outputs;
  l.inputChannels = inputs;
  return l;
}

TEST(InProcessAudioServicesTest, DevicesComeAndGoWithANotice) {
  InProcessAudioServices services;
  int notices = 0;
  services.setChangeHandler([&] { ++notices; });
  const auto speakers = services.addDevice(layout("hw:CARD=PCH,DEV=0", 2));
  auto big = layout("hw:CARD=Big,DEV=0", 4, 2);
  // An id set by the caller is kept, as the list shows below.
  big.id = 0x12345678;
  services.addDevice(big);
  services.setDefaultOutput("hw:CARD=PCH,DEV=0");
  // One notice for each added device; choosing the default raises none.
  EXPECT_EQ(notices, 2);

  std::vector<DeviceDescription> list;
  ASSERT_EQ(services.devices(&list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, speakers.id);
  EXPECT_EQ(list[1].id, 0x12345678u);
  EXPECT_EQ(list[1].inputChannels, 2u);
  DeviceId defaultOutput = 0;
  ASSERT_EQ(services.defaultOutputDevice(&defaultOutput), 0);
  EXPECT_EQ(defaultOutput, speakers.id);

  services.failDeviceList(-EIO);
  EXPECT_EQ(services.devices(&list), -EIO);
  // A failed read empties the list, which still held two devices from the call before.
  EXPECT_TRUE(list.empty());
  services.failDeviceList(0);

  EXPECT_TRUE(services.removeDevice("hw:CARD=PCH,DEV=0"));
  EXPECT_FALSE(services.removeDevice("hw:CARD=PCH,DEV=0"));
  // Only the removal that found a device gave a notice, the third after the two additions.
  EXPECT_EQ(notices, 3);
  ASSERT_EQ(services.devices(&list), 0);
  EXPECT_EQ(list.size(), 1u);
}

TEST(InProcessAudioServicesTest, AnOutputIsDrivenPeriodByPeriod) {
  InProcessAudioServices services;
  auto four = layout("four", 4);
  four.deviceLatencyFrames = 32;
  const auto device = services.addDevice(four);
  auto output = services.createOutput();
  ASSERT_EQ(services.outputs().size(), 1u);
  // Points to the output created above, so it is valid only until output is reset.
  auto* driven = services.outputs()[0];
  ASSERT_EQ(output->setDevice(device.id), 0);
  output->setSampleRate(48000);
  output->setPeriodFrames(256);
  std::uint64_t seenTime = 0;
  ASSERT_EQ(output->start(
                [&](float* buffer, std::uint32_t frames, std::uint32_t channels, std::uint64_t hostTime) {
                  seenTime = hostTime;
                  // Each channel gets a value of its own, channel / 4, so a mix-up of the
                  // interleaving would show: sample 3 is frame 0 of channel 3, or 0.75.
                  for (std::uint32_t i = 0; i < frames * channels; ++i) buffer[i] = float(i % channels) / 4;
                },
                nullptr),
            0);
  const auto format = output->format();
  EXPECT_EQ(format.channels, 4u);
  EXPECT_EQ(format.periodFrames, 256u);
  // Two periods of 256 frames and the device's own 32 make 544.
  EXPECT_EQ(output->latency().total(), 256u + 256u + 32u);

  const auto buffer = driven->renderPeriod(777);
  ASSERT_EQ(buffer.size(), 256u * 4);
  EXPECT_EQ(buffer[3], 0.75f);
  EXPECT_EQ(seenTime, 777u);
  EXPECT_EQ(driven->periodsRendered(), 1u);
  output->stop();
  // A stopped output renders nothing, so the driving side gets an empty buffer.
  EXPECT_TRUE(driven->renderPeriod(778).empty());
  output.reset();
  EXPECT_TRUE(services.outputs().empty());
}

TEST(InProcessAudioServicesTest, StartRefusesWhatTheDeviceCannotDo) {
  InProcessAudioServices services;
  auto busy = layout("busy", 2);
  busy.busy = true;
  const auto held = services.addDevice(busy);
  const auto free = services.addDevice(layout("free", 2));
  auto output = services.createOutput();
  auto render = [](float*, std::uint32_t, std::uint32_t, std::uint64_t) {};

  // The uid has an id, but no device was added under it, so setDevice refuses.
  EXPECT_EQ(output->setDevice(deviceIdForUid("never-plugged")), -ENODEV);
  // A busy device can be chosen; only start fails on it.
  ASSERT_EQ(output->setDevice(held.id), 0);
  EXPECT_EQ(output->start(render, nullptr), -EBUSY);
  ASSERT_EQ(output->setDevice(free.id), 0);
  output->setSampleRate(22050);
  EXPECT_EQ(output->start(render, nullptr), -EINVAL);
  // The refused starts left nothing running, so a supported rate is enough to start the same
  // output.
  output->setSampleRate(44100);
  EXPECT_EQ(output->start(render, nullptr), 0);
  // The device cannot be changed while the stream runs.
  EXPECT_EQ(output->setDevice(held.id), -EBUSY);
  // Without a default device, an output that follows the default has nothing to play to.
  auto follower = services.createOutput();
  EXPECT_EQ(follower->device(), kNoDevice);
  EXPECT_EQ(follower->start(render, nullptr), -ENODEV);
}

TEST(InProcessAudioServicesTest, AnUnpluggedDeviceEndsTheStreamWithTheFailure) {
  InProcessAudioServices services;
  const auto device = services.addDevice(layout("usb", 2));
  auto output = services.createOutput();
  ASSERT_EQ(output->setDevice(device.id), 0);
  // Set by the failure handler, so 0 means that no failure was told.
  int failure = 0;
  ASSERT_EQ(output->start([](float*, std::uint32_t, std::uint32_t, std::uint64_t) {},
                          [&](int status) { failure = status; }),
            0);
  auto* driven = services.outputs()[0];
  EXPECT_FALSE(driven->renderPeriod(1).empty());
  services.removeDevice("usb");
  // By the end of this call the loss has been told and the stream has ended, without a stop() from
  // the test.
  EXPECT_TRUE(driven->renderPeriod(2).empty());
  EXPECT_EQ(failure, -ENODEV);
  EXPECT_FALSE(output->isRunning());

  // Plugged back in, the same id plays again.
  services.addDevice(layout("usb", 2));
  failure = 0;
  // No new setDevice: the output kept the id it was given, and the uid got the same one again.
  ASSERT_EQ(output->start([](float*, std::uint32_t, std::uint32_t, std::uint64_t) {}, [&](int s) { failure = s; }), 0);
  // The failure is held for the next renderPeriod, which returns an empty buffer and passes the
  // code to the handler.
  driven->failNextPeriod(-EPIPE);
  EXPECT_TRUE(driven->renderPeriod(3).empty());
  EXPECT_EQ(failure, -EPIPE);
}

}  // namespace
}  // namespace audio
