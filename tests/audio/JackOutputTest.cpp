// The JACK back end against a real server: jackd's dummy driver, started and
// stopped by each test under a name of its own.

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "platform/audio/AlsaAudioServices.h"
#include "platform/audio/JackOutput.h"
#include "platform/audio/JackServer.h"
#include "platform/audio/SystemAudioServices.h"
#include "platform/base/HostClock.h"
#include "tests/support/AlsaFileSink.h"
#include "tests/support/JackListener.h"
#include "tests/support/JackTestServer.h"
#include "tests/support/WaitFor.h"
#include "tests/units/RenderThreadTrap.h"

namespace audio {
namespace {

using testsupport::JackListener;
using testsupport::JackTestServer;
using testsupport::waitFor;
using namespace std::chrono_literals;

class JackOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started()) << server_.failure();
    JackOutput::forgetConnections();
  }
  void TearDown() override { JackOutput::forgetConnections(); }
  std::unique_ptr<AudioOutput> jackOutput() {
    auto output = services_.createOutput();
    EXPECT_EQ(output->setDevice(deviceIdForUid(kJackDeviceUid)), 0);
    output->setSampleRate(48000);
    return output;
  }

  JackTestServer server_{JackTestServer::Options{48000, 128, 4}};
  SystemAudioServices services_{std::make_shared<AlsaAudioServices>()};
};

std::optional<DeviceDescription> jackDevice(AudioServices& services) {
  std::vector<DeviceDescription> list;
  if (services.devices(&list) != 0) return std::nullopt;
  for (const auto& d : list)
    if (d.uid == kJackDeviceUid) return d;
  return std::nullopt;
}

TEST_F(JackOutputTest, TheRunningServerIsOneOutputDeviceWithTheServersFormatAndNoneStartsWithoutIt) {
  const auto device = jackDevice(services_);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name, "JACK");
  EXPECT_EQ(device->id, deviceIdForUid("jack"));
  EXPECT_EQ(device->outputChannels, 4u);
  EXPECT_EQ(device->inputChannels, 0u);

  auto output = jackOutput();
  DeviceCapabilities caps;
  ASSERT_EQ(output->capabilities(&caps), 0);
  ASSERT_EQ(caps.sampleRates.size(), 1u);
  EXPECT_EQ(caps.sampleRates[0].minimum, 48000);
  EXPECT_EQ(caps.sampleRates[0].maximum, 48000);
  EXPECT_EQ(caps.minPeriodFrames, 128u);
  EXPECT_EQ(caps.maxPeriodFrames, 128u);
  EXPECT_EQ(caps.outputChannels, 4u);

  server_.stop();
  EXPECT_FALSE(jackDevice(services_));
  EXPECT_EQ(output->capabilities(&caps), -ENODEV);
  EXPECT_EQ(output->start([](float*, std::uint32_t, std::uint32_t, std::uint64_t) {}, nullptr), -ENODEV);
  // Listing and starting asked for no server of their own.
  JackServerInfo info;
  EXPECT_EQ(probeJackServer(&info), -ENODEV);
}

// The device list is read on the main thread: where the watch found no
// server, reading it opens no client there, and a server that starts is
// still listed once the watch tells of it.
TEST_F(JackOutputTest, WhereTheWatchFoundNoServerTheDeviceListOpensNoClient) {
  server_.stop();
  std::atomic<int> changes{0};
  services_.setChangeHandler([&] { changes.fetch_add(1); });
  // The watch's first look, on its own thread: the list then needs no look of its own.
  ASSERT_TRUE(waitFor([&] {
    const std::uint64_t before = jackOpensOnThisThread();
    const bool listed = bool(jackDevice(services_));
    return !listed && jackOpensOnThisThread() == before;
  }, 15s));
  const std::uint64_t before = jackOpensOnThisThread();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(jackDevice(services_));
  EXPECT_EQ(jackOpensOnThisThread(), before);

  ASSERT_TRUE(server_.restart()) << server_.failure();
  EXPECT_TRUE(waitFor([&] { return changes.load() >= 1 && jackDevice(services_); }, 15s));
  services_.setChangeHandler(nullptr);
}

TEST_F(JackOutputTest, ARateOtherThanTheServersDoesNotStart) {
  auto output = jackOutput();
  output->setSampleRate(44100);
  EXPECT_EQ(output->start([](float*, std::uint32_t, std::uint32_t, std::uint64_t) {}, nullptr), -EINVAL);
  EXPECT_FALSE(output->isRunning());
}

// Each cycle is stamped with the host time its first frame is heard: the
// cycle's start plus the playback latency of the ports it feeds.
TEST_F(JackOutputTest, SoundReachesThePortsStampedWithItsPlayOutTime) {
  JackListener listener;
  ASSERT_TRUE(listener.ok());
  auto output = jackOutput();
  // Once the listener is connected, frame 0 of every cycle carries the
  // cycle's number, so whichever cycle it hears first can be looked up.
  constexpr int kMarks = 4096;
  std::atomic<bool> connected{false};
  std::atomic<int> cycles{0};
  std::vector<std::atomic<std::uint64_t>> stamps(kMarks);
  std::atomic<std::uint32_t> seenFrames{0}, seenChannels{0};
  ASSERT_EQ(output->start(
                [&](float* buffer, std::uint32_t frames, std::uint32_t channels, std::uint64_t hostTime) {
                  seenFrames.store(frames);
                  seenChannels.store(channels);
                  const int n = cycles.fetch_add(1) % kMarks;
                  if (!connected.load()) return;
                  stamps[n].store(hostTime);
                  buffer[0] = float(n + 1) / (2 * kMarks);  // frame 0, channel 1
                },
                nullptr),
            0);
  listener.connect("Tolvane:out_1", 0);
  connected.store(true);
  ASSERT_TRUE(waitFor([&] { return listener.sounds().size() >= 64; }, 10s))
      << cycles.load() << " cycles rendered, the listener called " << listener.cycles() << " times";
  EXPECT_EQ(seenFrames.load(), 128u);
  EXPECT_EQ(seenChannels.load(), 4u);
  const auto format = output->format();
  EXPECT_EQ(format.sampleRate, 48000);
  EXPECT_EQ(format.periodFrames, 128u);
  EXPECT_EQ(format.channels, 4u);

  const std::uint32_t latency = listener.playbackLatency("system:playback_1");
  ASSERT_GT(latency, 0u);
  EXPECT_EQ(output->latency().total(), latency);
  // A listener that a loaded machine runs late reads a later cycle's frame
  // time: the stamps are judged by the most of the cycles heard.
  std::vector<std::int64_t> errors;
  for (const auto& sound : listener.sounds()) {
    const int n = static_cast<int>(sound.value * 2 * kMarks + 0.5f) - 1;
    ASSERT_GE(n, 0);
    ASSERT_LT(n, kMarks);
    const std::uint64_t heard = sound.hostTime + latency * 1'000'000'000ull / 48000;
    errors.push_back(static_cast<std::int64_t>(stamps[n].load() - heard));
  }
  std::sort(errors.begin(), errors.end());
  const std::int64_t median = errors[errors.size() / 2];
  // Within a millisecond (48 frames) on a loaded machine: a cycle or the ports' latency (2.7 and 5.3 ms) off is not.
  EXPECT_LT(std::abs(median), 1'000'000) << "stamps off by " << median << " ns";
  output->stop();
  EXPECT_FALSE(output->isRunning());
}

TEST_F(JackOutputTest, NonFiniteAndTooLoudSamplesAreMadeSafeAndCounted) {
  JackListener listener;
  ASSERT_TRUE(listener.ok());
  auto output = jackOutput();
  ASSERT_EQ(output->start(
                [&](float* buffer, std::uint32_t, std::uint32_t, std::uint64_t) {
                  buffer[0] = std::numeric_limits<float>::quiet_NaN();
                  buffer[1] = 3.0f;
                },
                nullptr),
            0);
  ASSERT_TRUE(waitFor([&] { return output->sampleFaults().nonFinite >= 10; }, 10s));
  const auto faults = output->sampleFaults();
  EXPECT_GE(faults.clipped, 10u);
  EXPECT_NEAR(double(faults.clipped), double(faults.nonFinite), 2);
}

TEST_F(JackOutputTest, TheServersXrunsCountAsUnderruns) {
  auto output = jackOutput();
  std::atomic<int> cycles{0};
  ASSERT_EQ(output->start(
                [&](float*, std::uint32_t, std::uint32_t, std::uint64_t) {
                  // One cycle far longer than the server waits for.
                  if (cycles.fetch_add(1) == 20) std::this_thread::sleep_for(300ms);
                },
                nullptr),
            0);
  EXPECT_TRUE(waitFor([&] { return output->underruns() >= 1; }, 10s));
  const int after = cycles.load();
  EXPECT_TRUE(waitFor([&] { return cycles.load() > after + 20; }, 10s)) << "rendering went on";
  output->stop();
  const std::uint64_t counted = output->underruns();
  EXPECT_GE(counted, 1u) << "kept after the output stopped";
}

TEST_F(JackOutputTest, ANewServerBufferSizeIsToldAndRenderedAtOnce) {
  JackListener listener;
  ASSERT_TRUE(listener.ok());
  auto output = jackOutput();
  std::atomic<std::uint32_t> frames{0};
  std::promise<std::pair<int, std::thread::id>> told;
  std::atomic<bool> once{false};
  const auto renderThread = std::make_shared<std::atomic<std::thread::id>>();
  ASSERT_EQ(output->start(
                [&, renderThread](float*, std::uint32_t n, std::uint32_t, std::uint64_t) {
                  frames.store(n);
                  renderThread->store(std::this_thread::get_id());
                },
                [&](int status) {
                  if (!once.exchange(true)) told.set_value({status, std::this_thread::get_id()});
                }),
            0);
  ASSERT_TRUE(waitFor([&] { return frames.load() == 128; }, 10s));
  ASSERT_EQ(jack_set_buffer_size(listener.client(), 256), 0);
  auto future = told.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  const auto [status, thread] = future.get();
  EXPECT_EQ(status, kFormatChanged);
  EXPECT_NE(thread, renderThread->load());
  EXPECT_TRUE(waitFor([&] { return frames.load() == 256; }, 10s));
  EXPECT_EQ(output->format().periodFrames, 256u);
  EXPECT_TRUE(output->isRunning());
}

TEST_F(JackOutputTest, AServerThatStopsWhilePlayingIsALostDeviceAndItsReturnIsListed) {
  std::atomic<int> changes{0};
  services_.setChangeHandler([&] { changes.fetch_add(1); });
  auto output = jackOutput();
  std::promise<int> failed;
  ASSERT_EQ(output->start([](float*, std::uint32_t, std::uint32_t, std::uint64_t) {},
                          [&](int status) { failed.set_value(status); }),
            0);
  server_.stop();
  auto future = failed.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(future.get(), -ENODEV);
  EXPECT_FALSE(output->isRunning());
  // The list is read (a client opened) before the lost output is stopped:
  // libjack would free that output's client behind its back.
  EXPECT_FALSE(jackDevice(services_));
  output->stop();
  EXPECT_TRUE(waitFor([&] { return changes.load() >= 1; }, 10s)) << "the device list hears the server go";
  EXPECT_FALSE(jackDevice(services_));

  const int before = changes.load();
  ASSERT_TRUE(server_.restart()) << server_.failure();
  EXPECT_TRUE(waitFor([&] { return changes.load() > before; }, 10s)) << "and come back";
  EXPECT_TRUE(jackDevice(services_));
  EXPECT_EQ(output->start([](float*, std::uint32_t, std::uint32_t, std::uint64_t) {}, nullptr), 0);
  services_.setChangeHandler(nullptr);
}

// libjack frees every client of the process still open at the first open
// after their server stopped: no client opens until the owners of the clients
// of the stopped server have closed them, whichever client heard of it.
TEST_F(JackOutputTest, AClientLeftOpenWhenItsServerStopsIsNeverFreedBehindItsOwnersBack) {
  auto listener = std::make_unique<JackListener>();
  ASSERT_TRUE(listener->ok());
  server_.stop();
  ASSERT_TRUE(waitFor([&] { return jackClientLost(listener->client()); }, 15s)) << "the owner is told";
  ASSERT_TRUE(server_.restart()) << server_.failure();
  JackServerInfo info;
  EXPECT_EQ(probeJackServer(&info), -ENODEV);
  jack_client_t* other = openJackClient("Tolvane");
  EXPECT_EQ(other, nullptr);
  if (other) closeJackClient(other);
  // Closed by its owner, who would crash here on a client libjack had freed.
  listener.reset();
  EXPECT_EQ(probeJackServer(&info), 0);
  EXPECT_TRUE(jackDevice(services_));
}

TEST_F(JackOutputTest, PortsGoToTheSystemPlaybackFirstAndStayAsTheUserLeftThem) {
  JackListener listener;
  ASSERT_TRUE(listener.ok());
  auto output = jackOutput();
  auto silence = [](float*, std::uint32_t, std::uint32_t, std::uint64_t) {};
  ASSERT_EQ(output->start(silence, nullptr), 0);
  for (int c = 1; c <= 4; ++c)
    EXPECT_EQ(listener.connections("Tolvane:out_" + std::to_string(c)),
              std::set<std::string>{"system:playback_" + std::to_string(c)});
  // The user plays the pair on the third and fourth speakers and mutes the rest.
  jack_client_t* user = listener.client();
  for (int c = 1; c <= 4; ++c)
    jack_disconnect(user, ("Tolvane:out_" + std::to_string(c)).c_str(), ("system:playback_" + std::to_string(c)).c_str());
  jack_connect(user, "Tolvane:out_1", "system:playback_3");
  jack_connect(user, "Tolvane:out_2", "system:playback_4");
  // The server shows another client's changes from its next cycle on.
  ASSERT_TRUE(waitFor([&] {
    return listener.connections("Tolvane:out_1") == std::set<std::string>{"system:playback_3"} &&
           listener.connections("Tolvane:out_2") == std::set<std::string>{"system:playback_4"} &&
           listener.connections("Tolvane:out_3").empty() && listener.connections("Tolvane:out_4").empty();
  }, 10s));
  output->stop();
  ASSERT_EQ(output->start(silence, nullptr), 0);
  EXPECT_EQ(listener.connections("Tolvane:out_1"), std::set<std::string>{"system:playback_3"});
  EXPECT_EQ(listener.connections("Tolvane:out_2"), std::set<std::string>{"system:playback_4"});
  EXPECT_TRUE(listener.connections("Tolvane:out_3").empty());
  EXPECT_TRUE(listener.connections("Tolvane:out_4").empty());
}

TEST_F(JackOutputTest, TheProcessCallbackNeitherAllocatesNorLocks) {
  using testsupport::RenderThreadTrap;
  if (!RenderThreadTrap::available()) GTEST_SKIP() << "the trap is off in sanitizer builds";
  auto output = jackOutput();
  std::atomic<int> cycles{0};
  std::atomic<std::size_t> allocations{0}, locks{0};
  ASSERT_EQ(output->start(
                [&](float* buffer, std::uint32_t, std::uint32_t, std::uint64_t) {
                  // The server's process thread stays marked from its first cycle on.
                  static thread_local std::optional<RenderThreadTrap> trap;
                  const int n = cycles.fetch_add(1);
                  if (n == 0) trap.emplace();
                  if (n == 10) {
                    allocations.store(RenderThreadTrap::allocations());
                    locks.store(RenderThreadTrap::locks());
                  }
                  buffer[0] = 0.25f;
                },
                nullptr),
            0);
  ASSERT_TRUE(waitFor([&] { return cycles.load() > 200; }, 60s));
  EXPECT_EQ(RenderThreadTrap::allocations(), allocations.load());
  EXPECT_EQ(RenderThreadTrap::locks(), locks.load());
}

}  // namespace
}  // namespace audio
