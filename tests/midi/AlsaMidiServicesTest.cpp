#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/midi/AlsaMidiServices.h"
#include "platform/midi/InProcessMidiServices.h"
#include "platform/midikit/MidiDeviceManager.h"
#include "wrenlow/WRLLog.h"

namespace {

bool haveSequencer() { return ::access("/dev/snd/seq", R_OK | W_OK) == 0; }

TEST(AlsaMidiServicesTest, OpensTheSequencerAndMakesAVirtualDestination) {
  if (!haveSequencer()) GTEST_SKIP() << "/dev/snd/seq is missing: no ALSA sequencer on this machine";
  std::string error;
  auto services = midi::openAlsaMidiServices(&error);
  ASSERT_TRUE(services) << error;
  EXPECT_EQ(services->backEndName(), "ALSA sequencer");
  EXPECT_NE(services->outputPort(), 0u);
  for (const auto& d : services->devices()) EXPECT_FALSE(d.name.empty());
  const auto ref = services->createVirtualDestination("Tolvane", [](const midi::PacketList&) {}, &error);
  EXPECT_NE(ref, 0u) << error;
  services->disposeVirtualDestination(ref);
}

TEST(AlsaMidiServicesTest, WithoutASequencerTheAppRunsOnWithoutDevicesAndSaysSoOnce) {
  if (haveSequencer()) GTEST_SKIP() << "this machine has an ALSA sequencer";
  std::string error;
  EXPECT_EQ(midi::openAlsaMidiServices(&error), nullptr);
  EXPECT_NE(error.find("cannot open the ALSA sequencer"), std::string::npos) << error;

  std::vector<std::string> lines;
  WRLLog::shared().setLineObserver([&](int, const std::string& line) { lines.push_back(line); });
  auto& manager = MidiDeviceManager::shared();
  MidiDeviceManager::shared();
  WRLLog::shared().setLineObserver({});
  EXPECT_EQ(manager.services()->backEndName(), "in-process");
  EXPECT_TRUE(manager.availableDevices().empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("running without MIDI devices"), std::string::npos) << lines[0];
}

}  // namespace
