// The coordinator playing through a JACK server of the test's own (jackd's
// dummy driver): the server listed and chosen in the project, its notes heard
// on the server's ports, a new buffer size, and the server going away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/QMSAudioHalNode.h"
#include "engine/records/QMSAudioDeviceInfo.h"
#include "platform/audio/JackOutput.h"
#include "platform/audio/SystemAudioServices.h"
#include "platform/units/GeneralMidiUnit.h"
#include "tests/engine/QMSAudioManagerTestSupport.h"
#include "tests/support/JackListener.h"
#include "tests/support/JackTestServer.h"

namespace {

using namespace coordtest;
using testsupport::JackListener;
using testsupport::JackTestServer;

constexpr double kServerRate = 48000;
constexpr std::uint32_t kServerPeriod = 128;

class JackCoordinatorFixture : public CoordinatorFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.failure();
    audio::JackOutput::forgetConnections();
    CoordinatorFixture::SetUp();
  }
  void TearDown() override {
    // A server that did not start left the set-up unmade.
    if (manager) CoordinatorFixture::TearDown();
    audio::JackOutput::forgetConnections();
  }
  std::shared_ptr<audio::AudioServices> coordinatorAudio() override { return system; }

  std::shared_ptr<QMSAudioDeviceModel> listedServer() {
    for (const auto& d : manager->qms_avaiable_audio_hal_output_devices())
      if (d->qms_device_uid() == std::optional<std::string>("jack")) return d;
    return nullptr;
  }
  // Binds a project, chooses the server as its output and waits for that set-up.
  std::shared_ptr<TestDocument> playOnTheServer() {
    auto doc = document("Song");
    if (!bind(doc)) return nullptr;
    auto server = listedServer();
    if (!server) return nullptr;
    auto choice = std::make_shared<QMSAudioDeviceInfo>();
    choice->setQms_audio_device_model(server);
    choice->setQms_output_channels(std::vector<std::int64_t>{1, 2});
    const int initialized = global.count(p_audio_engine_initialized);
    doc->project->qms_set_audio_output_hal(choice);
    if (!pumpUntil([&] { return global.count(p_audio_engine_initialized) > initialized; })) return nullptr;
    settle();
    return doc;
  }
  // The set-up plays on `uid`. Its parts are read only once it runs: until its
  // build is back on the main thread, the set-up thread writes them.
  bool engineRunsOn(const char* uid) {
    auto engine = manager->qms_audio_engine();
    if (!engine || engine->qms_code() != manager->qms_code() || !engine->qms_is_running()) return false;
    auto output = manager->qms_manager_output();
    return output && output->qms_device_id() == audio::deviceIdForUid(uid);
  }
  bool engineRunsOnTheServer() { return engineRunsOn("jack"); }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& d : notifications->delivered()) out.push_back(d.title);
    return out;
  }

  JackTestServer server{JackTestServer::Options{kServerRate, kServerPeriod, 2}};
  std::shared_ptr<audio::SystemAudioServices> system = std::make_shared<audio::SystemAudioServices>(audioServices);
};

TEST_F(JackCoordinatorFixture, AProjectOnTheServerPlaysAtTheServersFormatAndEachNoteSoundsOnceSoonAfterItsStamp) {
  if (units::GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font";
  // Asked for 44100 and 256: the server's own format is what plays.
  auto* preferences = QMSLogic::shared().qms_preference();
  preferences->wrl_set_key_obj(PREF_SAMPLE_RATE, 44100);
  preferences->wrl_set_key_obj(PREF_BUFFER_SIZE, 256);
  settle();
  auto doc = playOnTheServer();
  ASSERT_TRUE(doc);
  EXPECT_EQ(listedServer()->qms_device_name(), "JACK");
  EXPECT_EQ(listedServer()->qms_device_och(), 2);
  ASSERT_TRUE(pumpUntil([&] { return engineRunsOnTheServer(); }));
  EXPECT_EQ(manager->qms_audio_engine()->qms_sample_rate(), kServerRate);
  auto output = manager->qms_manager_output();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->qms_output_unit()->bufferFrames(), kServerPeriod);

  // Onsets: sound after at least 50 ms of quiet. A hit rises far above the
  // instrument's reverb tail, which lingers around -60 dBFS after each hit and
  // read as a fifth onset when the threshold sat there.
  JackListener listener(2, 2e-2f, 2400);
  ASSERT_TRUE(listener.ok());
  listener.connect("Tolvane:out_1", 0);
  const std::uint32_t latency = listener.playbackLatency("system:playback_1");
  ASSERT_GT(latency, 0u);
  EXPECT_EQ(output->qms_samples_latency(), latency);
  settle();
  ASSERT_TRUE(listener.sounds().empty()) << "silent before the notes";

  // Closed hi-hats on the drum channel at uneven times, each stamped when it
  // arrives, as a controller's driver stamps what it received: each is heard
  // once, soon after its stamp by the server's clock (the listener reads the
  // frame times on that clock). How exactly the render times follow that
  // clock is the output unit's test: the dummy driver's clock is its
  // schedule, which a loaded machine runs behind by milliseconds.
  std::vector<std::uint64_t> stamps;
  for (const auto gap : {0ms, 640ms, 520ms, 710ms}) {
    std::this_thread::sleep_for(gap);
    stamps.push_back(base::hostTimeNow());
    midiServices->sendToVirtual("Tolvane", {{stamps.back(), {0x99, 42, 120}}});
  }
  ASSERT_TRUE(pumpUntil([&] { return listener.sounds().size() >= stamps.size(); }, 10s))
      << listener.sounds().size() << " heard";
  settle();
  const auto sounds = listener.sounds();
  auto heard = [&] {
    std::string out;
    for (const auto& s : sounds)
      out += " " + std::to_string((double(s.hostTime) - double(stamps[0])) / 1e6) + " ms (" + std::to_string(s.value) + ")";
    return out;
  };
  ASSERT_EQ(sounds.size(), stamps.size()) << "each heard once; heard at" << heard();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A sanitized debug build delivers late by many periods on a loaded machine.
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    const double delay = double(sounds[i].hostTime) - double(stamps[i]);
    EXPECT_LT(delay, 20e6) << "note " << i << " after " << delay / 1e6 << " ms";
  }
#endif
  preferences->wrl_set_key_obj(PREF_SAMPLE_RATE, 44100);
  preferences->wrl_set_key_obj(PREF_BUFFER_SIZE, 128);
}

TEST_F(JackCoordinatorFixture, ANewServerBufferSizeBuildsTheSetUpAgainOnTheServer) {
  auto doc = playOnTheServer();
  ASSERT_TRUE(doc);
  ASSERT_TRUE(pumpUntil([&] { return engineRunsOnTheServer(); }));
  const auto engine = manager->qms_audio_engine();
  const int initialized = global.count(p_audio_engine_initialized);
  JackListener user;
  ASSERT_TRUE(user.ok());
  ASSERT_EQ(jack_set_buffer_size(user.client(), 256), 0);
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_audio_engine_initialized) > initialized; }));
  ASSERT_TRUE(pumpUntil([&] { return engineRunsOnTheServer(); }));
  EXPECT_NE(manager->qms_audio_engine(), engine);
  EXPECT_EQ(manager->qms_manager_output()->qms_output_unit()->bufferFrames(), 256u);
  const auto told = titles();
  EXPECT_EQ(std::count(told.begin(), told.end(), "Audio Output lost"), 0);
  EXPECT_EQ(std::count(told.begin(), told.end(), "Cannot start the audio output"), 0);
}

TEST_F(JackCoordinatorFixture, AServerThatStopsWhilePlayingGivesWayToTheDefaultAndTheUserIsToldOfItsGoingAndReturn) {
  auto doc = playOnTheServer();
  ASSERT_TRUE(doc);
  ASSERT_TRUE(pumpUntil([&] { return engineRunsOnTheServer(); }));
  const auto choice = doc->project->qms_audio_output_hal();
  const int initialized = global.count(p_audio_engine_initialized);
  server.stop();
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_audio_engine_initialized) > initialized; }));
  // The output's shutdown and the device list's removal come in either order,
  // each in its own time: the end is the set-up on the default, the server
  // no longer listed, and the user told of both.
  auto toldCount = [&](const char* title) {
    const auto told = titles();
    return std::count(told.begin(), told.end(), title);
  };
  ASSERT_TRUE(pumpUntil([&] {
    settle();
    return engineRunsOn("test:out") && !listedServer() && toldCount("Audio Device disconnected") > 0;
  }, 30s)) << testing::PrintToString(titles()) << (listedServer() ? ", still listed" : "");
  EXPECT_EQ(toldCount("Audio Output lost"), 1);
  EXPECT_EQ(toldCount("Audio Device disconnected"), 1);
  EXPECT_EQ(toldCount("Cannot start the audio output"), 0);
  EXPECT_EQ(doc->project->qms_audio_output_hal(), choice) << "the project keeps its choice";

  // The server comes back: listed again and the user told, while the set-up
  // plays on where it is.
  const auto playing = manager->qms_audio_engine();
  ASSERT_TRUE(server.restart()) << server.failure();
  ASSERT_TRUE(pumpUntil([&] { return listedServer() != nullptr; }));
  settle();
  const auto deliveries = notifications->delivered();
  EXPECT_TRUE(std::any_of(deliveries.begin(), deliveries.end(), [](const auto& d) {
    return d.title == "Audio Device connected" && d.body == "JACK";
  }));
  EXPECT_EQ(manager->qms_audio_engine(), playing);
}

}  // namespace
