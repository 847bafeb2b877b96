/*
 * Checks how PCM names, descriptions, channel ranges and probe results become the device list,
 * with tables in place of a sound card. The listing test calls describeDevices twice with one
 * ChannelMemory, so the second call must fall back on what the first one saw. Ids come from a
 * process-wide mapping between uid and number, which has to answer the same way in both
 * directions.
 */
#include "platform/audio/AlsaDeviceNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace audio {
namespace {

TEST(AlsaDeviceNamesTest, ListsDefaultServersAndHardwareByStableName) {
  // Hardware counts only in the hw:CARD=name form. The numbered hw:0,0 is left out, as a card's
  // number can pass to another card, and so are the plughw, front and dmix variants of a card
  // already listed.
  const std::pair<const char*, bool> cases[] = {
      {"default", true},          {"pipewire", true},          {"pulse", true},
      {"hw:CARD=PCH,DEV=0", true}, {"hw:CARD=USB,DEV=1", true}, {"hw:0,0", false},
      {"plughw:CARD=PCH,DEV=0", false}, {"front:CARD=PCH,DEV=0", false}, {"dmix:CARD=PCH,DEV=0", false},
      {"null", false},            {"sysdefault:CARD=PCH", false}, {"jack", false},
  };
  for (const auto& [name, listed] : cases) EXPECT_EQ(isListedPcm(name), listed) << name;
}

TEST(AlsaDeviceNamesTest, NameIsTheDescriptionsFirstLine) {
  EXPECT_EQ(displayName("hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nDirect hardware device"),
            "HDA Intel PCH, ALC892 Analog");
  EXPECT_EQ(displayName("pulse", "  PulseAudio Sound Server  "), "PulseAudio Sound Server");
  EXPECT_EQ(displayName("hw:CARD=X,DEV=0", ""), "hw:CARD=X,DEV=0");
  // With an empty first line the name falls back to the PCM name; the second line is not used
  // instead.
  EXPECT_EQ(displayName("hw:CARD=X,DEV=0", "\nsecond line only"), "hw:CARD=X,DEV=0");
}

TEST(AlsaDeviceNamesTest, ChannelCountOfAProbedRange) {
  // A hw PCM gives its maximum. Others give 2 where the range allows it, otherwise the end nearest
  // to 2: 4..8 gives 4 and 1..1 gives 1. A minimum above the maximum, as in 3..2, gives 0.
  struct Case {
    const char* name;
    std::uint32_t minimum, maximum, expected;
  } cases[] = {
      {"hw:CARD=PCH,DEV=0", 2, 8, 8},   // hardware: all its channels
      {"hw:CARD=USB,DEV=0", 4, 4, 4},
      {"default", 1, 1073741823, 2},    // converting PCM: stereo
      {"pulse", 4, 8, 4},               // cannot do stereo: its smallest
      {"default", 1, 1, 1},
      {"hw:CARD=Bad,DEV=0", 3, 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(channelCount(c.name, c.minimum, c.maximum), c.expected) << c.name;
}

TEST(AlsaDeviceNamesTest, BusyDevicesStayListedWithTheChannelsSeenLast) {
  std::map<std::string, PcmProbe> playback = {{"hw:CARD=PCH,DEV=0", {0, 8}}, {"default", {0, 2}}};
  std::map<std::string, PcmProbe> capture = {{"hw:CARD=PCH,DEV=0", {0, 2}}, {"default", {-ENOENT, 0}}};
  std::vector<std::pair<std::string, bool>> probed;
  // Answers from the tables with a status and a channel count, and logs each call so that the test
  // can see which directions were opened. A name in neither table is -ENOENT, which keeps HDMI and
  // Gone out of the first list.
  auto probe = [&](const std::string& name, bool output) {
    probed.emplace_back(name, output);
    auto& table = output ? playback : capture;
    auto it = table.find(name);
    return it == table.end() ? PcmProbe{-ENOENT, 0} : it->second;
  };
  const std::vector<PcmHint> hints = {{"default", "Default", ""},
                                      {"hw:CARD=PCH,DEV=0", "HDA Intel PCH\nDirect", ""},
                                      {"hw:CARD=HDMI,DEV=3", "HDMI\nDirect", "Output"},
                                      {"hw:CARD=Gone,DEV=0", "Gone", ""}};
  ChannelMemory memory;
  auto first = describeDevices(hints, probe, memory);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].uid, "hw:CARD=PCH,DEV=0");
  EXPECT_EQ(first[1].name, "HDA Intel PCH");
  EXPECT_EQ(first[1].outputChannels, 8u);
  EXPECT_EQ(first[1].inputChannels, 2u);
  EXPECT_FALSE(first[1].busy);
  EXPECT_EQ(first[0].inputChannels, 0u);  // default has no capture here
  // An output-only hint is never opened for capture.
  EXPECT_EQ(std::count(probed.begin(), probed.end(), std::make_pair(std::string("hw:CARD=HDMI,DEV=3"), false)), 0);

  // A sound server takes the card and the HDMI output appears, held too.
  playback["hw:CARD=PCH,DEV=0"] = {-EBUSY, 0};
  // Busy in both directions, so the 8 and 2 channels expected below can come only from memory.
  capture["hw:CARD=PCH,DEV=0"] = {-EBUSY, 0};
  playback["hw:CARD=HDMI,DEV=3"] = {-EBUSY, 0};
  auto second = describeDevices(hints, probe, memory);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1].id, first[1].id);
  EXPECT_TRUE(second[1].busy);
  EXPECT_EQ(second[1].outputChannels, 8u);
  EXPECT_EQ(second[1].inputChannels, 2u);
  EXPECT_EQ(second[2].uid, "hw:CARD=HDMI,DEV=3");
  EXPECT_TRUE(second[2].busy);
  EXPECT_EQ(second[2].outputChannels, 2u);  // never seen free: stereo
  EXPECT_EQ(second[2].inputChannels, 0u);
}

TEST(AlsaDeviceNamesTest, IdsAreStablePerUidForTheRun) {
  const DeviceId a = deviceIdForUid("hw:CARD=A,DEV=0");
  const DeviceId b = deviceIdForUid("hw:CARD=B,DEV=0");
  // An id equal to kNoDevice would make a real device look like none.
  EXPECT_NE(a, kNoDevice);
  EXPECT_NE(a, b);
  EXPECT_EQ(deviceIdForUid("hw:CARD=A,DEV=0"), a);
  EXPECT_EQ(uidForDeviceId(b), "hw:CARD=B,DEV=0");
  EXPECT_EQ(uidForDeviceId(0xFFFFFFF0u), "");
}

}  // namespace
}  // namespace audio
