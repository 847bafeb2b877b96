#pragma once
// The coordinator with the in-process MIDI and audio back ends, the logic
// object of the test's own folders, and documents that are just a project
// controller with its center and undo manager.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "engine/QMSAudioManager.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/HostClock.h"
#include "platform/base/MainQueue.h"
#include "platform/base/UserNotifications.h"
#include "platform/midi/InProcessMidiServices.h"
#include "platform/midikit/MidiDeviceManager.h"
#include "tests/support/SavedPreferences.h"
#include "wrenlow/WRLEventCenter.h"

namespace coordtest {

using namespace std::chrono_literals;

struct TestDocument : QMSAudioManagerDocument, std::enable_shared_from_this<TestDocument> {
  std::string name;
  std::shared_ptr<WRLEventCenter> center = WRLEventCenter::WLNotificationCenter(kQMSDocumentCenterName);
  WRLUndoManager undo;
  std::shared_ptr<QMSProjectInfoController> project;

  static std::shared_ptr<TestDocument> make(std::string name, std::shared_ptr<QMSProjectServices> services) {
    auto d = std::make_shared<TestDocument>();
    d->name = std::move(name);
    d->project = std::make_shared<QMSProjectInfoController>(std::weak_ptr<QMSProjectDocument>(d), std::move(services));
    d->project->qms_load_default();
    return d;
  }
  std::shared_ptr<WRLEventCenter> qms_notification_center() const override { return center; }
  WRLUndoManager& qms_undo_manager() override { return undo; }
  std::vector<std::string> errors;  // the error sheets shown, in order
  void qms_error_completionHandler(const WRLError& error, std::function<void()> completion) override {
    errors.push_back(error.message);
    if (completion) completion();
  }
  const std::shared_ptr<QMSProjectInfoController>& qms_project_info_controller() const override { return project; }
  std::string qms_document_name() const override { return name; }
};

struct Recorder : QMSMIDIEngineRecorder {
  std::mutex mutex;
  std::vector<MidiCommandList> recorded;
  void tl_start_with_file(const std::string&) override {}
  void tl_record(const MidiCommandList& commands) override {
    std::lock_guard lock(mutex);
    recorded.push_back(commands);
  }
  void tl_set_tempo(double) override {}
  std::size_t count() {
    std::lock_guard lock(mutex);
    return recorded.size();
  }
};

// Events a center raised, by key, with the batches of the scheduled-command events.
struct EventLog {
  std::mutex mutex;
  std::vector<std::string> keys;
  std::vector<QMSScheduleCommands> inputs, outputs;
  std::shared_ptr<int> listener = std::make_shared<int>(0);
  void listen(const std::shared_ptr<WRLEventCenter>& center, const std::vector<std::string>& which) {
    center->wl_listen_events_keys_block(listener, which, [this](const WRLEvent& e) {
      std::lock_guard lock(mutex);
      keys.push_back(e.key());
      if (const auto* batch = e.wl_bag_as<QMSScheduleCommands>()) {
        if (e.key() == p_midi_scheduled_input_command) inputs.push_back(*batch);
        if (e.key() == p_midi_scheduled_output_command) outputs.push_back(*batch);
      }
    });
  }
  int count(const std::string& key) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(keys.begin(), keys.end(), key));
  }
  void clear() {
    std::lock_guard lock(mutex);
    keys.clear();
    inputs.clear();
    outputs.clear();
  }
};

// Drives an in-process output from a thread of its own, as a sound card's
// thread would, while a live change waits for the render to take its plan.
// The output must outlive it: no reset while it runs.
class RenderWhile {
 public:
  explicit RenderWhile(audio::InProcessAudioOutput* output)
      : thread_([this, output] {
          while (!stop_) {
            output->renderPeriod(base::hostTimeNow());
            std::this_thread::sleep_for(std::chrono::microseconds(2600));
          }
        }) {}
  ~RenderWhile() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class CoordinatorFixture : public ::testing::Test {
 protected:
  std::shared_ptr<midi::InProcessMidiServices> midiServices = std::make_shared<midi::InProcessMidiServices>();
  std::shared_ptr<audio::InProcessAudioServices> audioServices = std::make_shared<audio::InProcessAudioServices>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<base::RecordingUserNotifications> notifications =
      std::make_shared<base::RecordingUserNotifications>();
  std::shared_ptr<QMSAudioManager> manager;
  EventLog global;
  std::optional<testsupport::SavedPreferences> savedPreferences;

  void SetUp() override {
    midi::installServices(midiServices);
    midiServices->addDevice({"Keystation", "M-Audio", std::nullopt, {{"Port 1", {"Keystation In"}, {"Keystation Out"}}}});
    midiServices->addDevice({"Synth", std::nullopt, std::nullopt, {{"A", {"Synth In"}, {"Synth Out"}}}});
    audioServices->addDevice({.uid = "test:out", .name = "Test Out", .modelUid = "", .outputChannels = 2});
    audioServices->setDefaultOutput("test:out");
    QMSLogic::shared().InitializeLogic();
    savedPreferences.emplace();
    QMSMIDIEngine::qms_set_recorder(recorder);
    manager = std::make_shared<QMSAudioManager>(coordinatorAudio());
    manager->qms_set_user_notifications(notifications);
    manager->InitializeAudioManager_buffer_frame_size(48000, 128);
    global.listen(QMSLogic::shared().qms_notification_center(),
                  {p_audio_engine_initialized, p_midi_scheduled_all_note_off});
  }
  // The audio services the coordinator plays through: the in-process ones.
  virtual std::shared_ptr<audio::AudioServices> coordinatorAudio() { return audioServices; }
  void TearDown() override {
    pump();
    if (auto engine = manager->qms_audio_engine()) engine->qms_clean_graph();
    // Put back once the coordinator no longer reacts to them.
    manager.reset();
    savedPreferences.reset();
  }
  std::shared_ptr<TestDocument> document(const std::string& name) {
    return TestDocument::make(name, manager->qms_project_services());
  }
  void pump() { base::MainQueue::shared().runPending(); }
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    return base::MainQueue::shared().runUntil(done, timeout);
  }
  // Binds the document and waits for its set-up to run.
  bool bind(const std::shared_ptr<TestDocument>& doc) {
    const int before = global.count(p_audio_engine_initialized);
    manager->qms_generic_changed_document(doc);
    return pumpUntil([&] { return global.count(p_audio_engine_initialized) > before; });
  }
  // Runs main-queue work until nothing has been queued for a while.
  void settle() {
    for (int quiet = 0; quiet < 5;) {
      quiet = base::MainQueue::shared().runPending() ? 0 : quiet + 1;
      std::this_thread::sleep_for(10ms);
    }
  }
  std::shared_ptr<MidiDevice> device(const std::string& name) {
    for (const auto& d : MidiDeviceManager::shared().availableDevices())
      if (d->displayName() == name) return d;
    return nullptr;
  }
  std::size_t virtualPorts() { return midiServices->virtualDestinationCount("Tolvane"); }
};

}  // namespace coordtest
