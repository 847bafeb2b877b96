// The coordinator and its audio output: the rate the graph runs at, and an
// output lost while playing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/core/QMSPreference.h"
#include "tests/engine/QMSAudioManagerTestSupport.h"
#include "tests/support/ForwardingAudio.h"

namespace {

using namespace coordtest;

class OutputFixture : public CoordinatorFixture {
 protected:
  // The device behind "test:out" (the project's output) is now this one.
  void replaceOutput(audio::InProcessAudioServices::DeviceLayout layout) {
    layout.uid = "test:out";
    layout.name = "Test Out";
    audioServices->removeDevice("test:out");
    audioServices->addDevice(layout);
    settle();
  }
  // Only while no build runs: a build makes and drops outputs of its own.
  audio::InProcessAudioOutput* runningOutput() {
    for (auto* output : audioServices->outputs())
      if (output->isRunning()) return output;
    return nullptr;
  }
  // Waits until the last set-up asked for has started its graph.
  bool lastSetUpRuns() {
    settle();
    return pumpUntil([&] {
      auto engine = manager->qms_audio_engine();
      return engine && engine->qms_code() == manager->qms_code() && engine->qms_is_running();
    });
  }
  // Plugs in "USB", binds `doc` and chooses the device as its output: the
  // choice once a set-up was built for it, else none.
  std::shared_ptr<QMSAudioDeviceInfo> bindOnUsb(const std::shared_ptr<TestDocument>& doc) {
    audioServices->addDevice({.uid = "usb", .name = "USB", .modelUid = "", .outputChannels = 2});
    settle();
    if (!bind(doc)) return nullptr;
    std::shared_ptr<QMSAudioDeviceModel> usb;
    for (const auto& d : manager->qms_avaiable_audio_hal_output_devices())
      if (d->qms_device_name() == "USB") usb = d;
    if (!usb) return nullptr;
    auto choice = std::make_shared<QMSAudioDeviceInfo>();
    choice->setQms_audio_device_model(usb);
    const int initialized = global.count(p_audio_engine_initialized);
    doc->project->qms_set_audio_output_hal(choice);
    if (!pumpUntil([&] { return global.count(p_audio_engine_initialized) > initialized; })) return nullptr;
    return choice;
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& d : notifications->delivered()) out.push_back(d.title);
    return out;
  }
};

TEST_F(OutputFixture, TheGraphRunsAtTheRateTheDevicePlaysOrTellsTheUserItCannotStart) {
  auto* preferences = QMSLogic::shared().qms_preference();
  const struct {
    std::vector<audio::SampleRateRange> deviceRates;
    bool busy;
    int asked;
    double runs;  // 0: nothing runs
  } cases[] = {
      {{{44100, 44100}, {48000, 48000}}, false, 96000, 48000},
      {{{48000, 48000}}, false, 44100, 48000},
      {{{44100, 44100}, {48000, 48000}, {96000, 96000}}, false, 96000, 96000},
      {{{44100, 44100}}, true, 44100, 0},
  };
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "asked " << c.asked << (c.busy ? " on a busy device" : ""));
    audio::InProcessAudioServices::DeviceLayout layout;
    layout.sampleRates = c.deviceRates;
    layout.busy = c.busy;
    replaceOutput(layout);
    const auto told = notifications->delivered().size();
    const int initialized = global.count(p_audio_engine_initialized);
    preferences->wrl_set_key_obj(PREF_SAMPLE_RATE, c.asked);
    // The build ends either way: a started graph, or a message. (The outputs
    // are looked at only then: a build makes and drops outputs of its own.)
    ASSERT_TRUE(pumpUntil([&] {
      return global.count(p_audio_engine_initialized) > initialized || notifications->delivered().size() > told;
    }));
    settle();
    auto* output = runningOutput();
    if (c.runs == 0) {
      EXPECT_EQ(output, nullptr);
      ASSERT_GT(notifications->delivered().size(), told);
      EXPECT_EQ(notifications->delivered().back().title, "Cannot start the audio output");
      EXPECT_EQ(notifications->delivered().back().body.rfind("Test Out", 0), 0u);
      continue;
    }
    ASSERT_NE(output, nullptr);
    // The device, the output unit and every unit of the graph agree.
    EXPECT_EQ(output->format().sampleRate, c.runs);
    EXPECT_EQ(manager->qms_audio_engine()->qms_sample_rate(), c.runs);
    units::StreamFormat mixer;
    manager->qms_manager_mixer()->streamFormat(units::Scope::Output, 0, &mixer);
    EXPECT_EQ(mixer.sampleRate, c.runs);
    if (auto instrument = manager->qms_audio_engine()->qms_unit(manager->qms_manager_instrument())) {
      units::StreamFormat played;
      instrument->streamFormat(units::Scope::Output, 0, &played);
      EXPECT_EQ(played.sampleRate, c.runs);
    }
    EXPECT_EQ(output->renderPeriod(base::hostTimeNow()).size(), 2u * output->format().periodFrames);
  }
  preferences->wrl_set_key_obj(PREF_SAMPLE_RATE, 44100);
}

TEST_F(OutputFixture, ALostOutputIsToldLiveChangesDoNotWaitForItAndANewSetUpPlaysAgain) {
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  auto* lost = runningOutput();
  ASSERT_NE(lost, nullptr);
  const auto engine = manager->qms_audio_engine();
  const int initialized = global.count(p_audio_engine_initialized);
  // The output's thread ends, as after a server restart it could not ride out.
  lost->failNextPeriod(-ENODEV);
  lost->renderPeriod(base::hostTimeNow());
  ASSERT_FALSE(lost->isRunning());

  // Before the coordinator hears of it, a live change publishes at once.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(manager->qms_manager_update_effects({}));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 300ms);

  ASSERT_TRUE(pumpUntil([&] { return global.count(p_audio_engine_initialized) > initialized; }));
  ASSERT_TRUE(lastSetUpRuns());
  EXPECT_NE(manager->qms_audio_engine(), engine);
  EXPECT_TRUE(manager->qms_audio_engine()->qms_is_running());
  ASSERT_NE(runningOutput(), nullptr);
  EXPECT_FALSE(runningOutput()->renderPeriod(base::hostTimeNow()).empty());
  ASSERT_FALSE(notifications->delivered().empty());
  EXPECT_EQ(notifications->delivered().back().title, "Audio Output lost");
  EXPECT_EQ(notifications->delivered().back().body, "Test Out - Stereo 1+2");
}

TEST_F(OutputFixture, AChosenDeviceThatLeavesWhilePlayingGivesWayToTheDefaultUntilAnotherIsChosen) {
  auto doc = document("Song");
  const auto choice = bindOnUsb(doc);
  ASSERT_TRUE(choice);
  auto* output = runningOutput();
  ASSERT_NE(output, nullptr);
  const auto usbId = audio::deviceIdForUid("usb");
  EXPECT_EQ(output->device(), usbId);

  // Unplugged while playing: the render thread fails and the list changes,
  // in either order; the set-up that follows plays on the default.
  int initialized = global.count(p_audio_engine_initialized);
  audioServices->removeDevice("usb");
  output->renderPeriod(base::hostTimeNow());
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_audio_engine_initialized) > initialized; }));
  ASSERT_TRUE(lastSetUpRuns());
  ASSERT_NE(runningOutput(), nullptr);
  EXPECT_EQ(runningOutput()->device(), audio::deviceIdForUid("test:out"));
  const auto delivered = titles();
  EXPECT_NE(std::find(delivered.begin(), delivered.end(), "Audio Device disconnected"), delivered.end());
  EXPECT_EQ(std::find(delivered.begin(), delivered.end(), "Cannot start the audio output"), delivered.end());
  // The project keeps its choice.
  EXPECT_EQ(doc->project->qms_audio_output_hal(), choice);

  // Choosing again plays the choice as it is: with the device still away, nothing runs, and the user is told.
  initialized = global.count(p_audio_engine_initialized);
  const int code = manager->qms_code();
  auto again = std::make_shared<QMSAudioDeviceInfo>();
  again->setQms_audio_device_model(choice->qms_audio_device_model());
  doc->project->qms_set_audio_output_hal(again);
  const auto told = notifications->delivered().size();
  ASSERT_TRUE(pumpUntil([&] { return manager->qms_code() > code && notifications->delivered().size() > told; }));
  settle();
  EXPECT_EQ(runningOutput(), nullptr);
  EXPECT_EQ(titles().back(), "Cannot start the audio output");
}


// A device that goes away while playing is heard of twice: its output fails,
// and the device list drops it. Either may come first (a sound server that
// shuts down still answers for a moment), and the end is the same: the user
// told of both, the set-up on the default, never again on the lost device.
TEST_F(OutputFixture, ADeviceLostWhilePlayingEndsOnTheDefaultWithTheUserToldWhicheverNoticeComesFirst) {
  for (const bool listFirst : {true, false}) {
    SCOPED_TRACE(listFirst ? "the list drops it first" : "its output fails first");
    auto doc = document("Song");
    const auto choice = bindOnUsb(doc);
    ASSERT_TRUE(choice);
    ASSERT_TRUE(lastSetUpRuns());
    ASSERT_NE(runningOutput(), nullptr);
    ASSERT_EQ(runningOutput()->device(), audio::deviceIdForUid("usb"));
    const auto toldBefore = notifications->delivered().size();
    auto toldNow = [&] {
      const auto all = titles();
      return std::vector<std::string>(all.begin() + toldBefore, all.end());
    };
    auto toldCount = [&](const char* title) {
      const auto told = toldNow();
      return std::count(told.begin(), told.end(), title);
    };

    if (listFirst) {
      audioServices->removeDevice("usb");
    } else {
      // The device still answers when the set-up after the loss is built.
      auto* output = runningOutput();
      output->failNextPeriod(-ENODEV);
      output->renderPeriod(base::hostTimeNow());
      ASSERT_TRUE(pumpUntil([&] { return toldCount("Audio Output lost") == 1; }));
      ASSERT_TRUE(lastSetUpRuns());
      ASSERT_NE(runningOutput(), nullptr);
      EXPECT_EQ(runningOutput()->device(), audio::deviceIdForUid("test:out")) << "not back on the lost device";
      audioServices->removeDevice("usb");
    }
    ASSERT_TRUE(pumpUntil([&] {
      return toldCount("Audio Device disconnected") == 1 && toldCount("Audio Output lost") == 1;
    })) << testing::PrintToString(toldNow());
    ASSERT_TRUE(lastSetUpRuns());
    ASSERT_NE(runningOutput(), nullptr);
    EXPECT_EQ(runningOutput()->device(), audio::deviceIdForUid("test:out"));
    settle();
    EXPECT_EQ(toldCount("Audio Output lost"), 1) << "told once";
    EXPECT_EQ(toldCount("Cannot start the audio output"), 0);
    EXPECT_EQ(doc->project->qms_audio_output_hal(), choice) << "the project keeps its choice";
  }
}

// Audio services whose outputs hold the set-up thread while it chooses the
// output's device, so the test can look at the coordinator meanwhile. The
// main thread, which starts the graph, is never held.
class HeldSetUpAudio final : public testsupport::ForwardingAudioServices {
 public:
  using ForwardingAudioServices::ForwardingAudioServices;
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  // The set-up thread has reached the output's device and waits there.
  bool waiting() const { return waiting_; }

  std::unique_ptr<audio::AudioOutput> createOutput() override {
    return std::make_unique<Output>(*this, ForwardingAudioServices::createOutput());
  }

 private:
  class Output final : public testsupport::ForwardingAudioOutput {
   public:
    Output(HeldSetUpAudio& owner, std::unique_ptr<audio::AudioOutput> inner)
        : ForwardingAudioOutput(std::move(inner)), owner_(owner) {}
    int setDevice(audio::DeviceId device) override {
      owner_.waitWhileHeld();
      return ForwardingAudioOutput::setDevice(device);
    }

   private:
    HeldSetUpAudio& owner_;
  };
  void waitWhileHeld() {
    std::unique_lock lock(mutex_);
    if (!held_ || std::this_thread::get_id() == main_) return;
    waiting_ = true;
    released_.wait(lock, [&] { return !held_; });
    waiting_ = false;
  }

  const std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;  // under mutex_
  std::atomic<bool> waiting_{false};
};

class HeldSetUpFixture : public OutputFixture {
 protected:
  std::shared_ptr<HeldSetUpAudio> held = std::make_shared<HeldSetUpAudio>(audioServices);
  std::shared_ptr<audio::AudioServices> coordinatorAudio() override { return held; }
  void TearDown() override {
    held->release();
    OutputFixture::TearDown();
  }
};

// The readouts of the Audio pane ask for the output every second on the main
// thread, while a set-up may still be building its parts on its own thread.
TEST_F(HeldSetUpFixture, TheOutputIsNotHandedOutWhileItsSetUpIsStillBuildingIt) {
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  ASSERT_TRUE(lastSetUpRuns());
  EXPECT_TRUE(manager->qms_manager_output());

  held->hold();
  const int initialized = global.count(p_audio_engine_initialized);
  manager->qms_generic_reset();
  ASSERT_TRUE(pumpUntil([&] { return held->waiting(); }));
  // The new set-up is the coordinator's engine already, its output half made.
  ASSERT_NE(manager->qms_audio_engine(), nullptr);
  EXPECT_FALSE(manager->qms_audio_engine()->qms_is_running());
  EXPECT_FALSE(manager->qms_manager_output()) << "a set-up still building hands out its output";

  held->release();
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_audio_engine_initialized) > initialized; }));
  ASSERT_TRUE(lastSetUpRuns());
  EXPECT_TRUE(manager->qms_manager_output());
}

}  // namespace
