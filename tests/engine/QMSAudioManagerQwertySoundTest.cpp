// End to end: a key of the computer keyboard, handed in through Qt with its
// X11 scan code, goes through the application's key monitor and the
// coordinator's routing path to the General MIDI instrument of the bound
// project, which sounds on the test audio output.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <QSlider>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "engine/QMSAudioManager.h"
#include "engine/QMSAudioManagerDocument.h"
#include "engine/QMSAudioManagerQwerty.h"
#include "engine/records/QMSScheduleCommands.h"
#include "platform/app/Window.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/HostClock.h"
#include "platform/base/MainQueue.h"
#include "platform/base/UserDefaults.h"
#include "platform/midi/InProcessMidiServices.h"
#include "platform/units/GeneralMidiUnit.h"
#include "tests/engine/QMSAudioManagerTestSupport.h"
#include "tests/support/KeyEvents.h"

namespace {

using namespace std::chrono_literals;
// 128 / 48000 s is 2,666,666.67 ns, cut to whole nanoseconds. Over the longest run here, 50
// periods, that comes to about 33 ns, far less than one frame.
constexpr std::uint64_t kPeriodNs = 2'666'666;  // 128 frames at 48 kHz

using coordtest::Recorder;
using coordtest::TestDocument;

// The slider can hold the focus without editing text, so key presses reach the keyboard as notes.
// Q_OBJECT in a source file needs the .moc include at the end.
class PianoWindow : public app::Window {
  Q_OBJECT
 public:
  PianoWindow() {
    auto* content = new QWidget;
    slider = new QSlider(Qt::Horizontal);
    (new QVBoxLayout(content))->addWidget(slider);
    setCentralWidget(content);
    resize(320, 80);
  }
  QSlider* slider;
};

// The root of the mean square, summed in double so that many small float samples do not lose
// precision: samples that are all 0.5 or -0.5 give 0.5. An empty buffer gives 0 instead of
// dividing by zero.
double rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += double(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

class QwertySoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application installs the real key monitor, which the coordinator's
    // keyboard takes at start-up.
    testsupport::keyTestApplication();
    // The MIDI and audio services and the logic object are all in place before the coordinator is
    // made. The device is also added before it is named the default output.
    midi::installServices(midiServices);
    audioServices->addDevice({.uid = "test:out", .name = "Test Out", .modelUid = "", .outputChannels = 2});
    audioServices->setDefaultOutput("test:out");
    QMSLogic::shared().InitializeLogic(defaults);
    QMSMIDIEngine::qms_set_recorder(recorder);
    manager = std::make_shared<QMSAudioManager>(audioServices);
    // The rate and buffer size have to agree with kPeriodNs, which paces render().
    manager->InitializeAudioManager_buffer_frame_size(48000, 128);
    // Listening starts before the document is bound, so the event that ends its set-up cannot be
    // missed.
    QMSLogic::shared().qms_notification_center()->wl_listen_event_key_block(
        listener, p_audio_engine_initialized, [this](const WRLEvent&) { ++setUps; });

    document = TestDocument::make("Piano", manager->qms_project_services());
    // The batches are copied out of the event, so the tests can look at them after it has been
    // delivered.
    document->center->wl_listen_event_key_block(listener, p_midi_scheduled_input_command, [this](const WRLEvent& e) {
      if (const auto* batch = e.wl_bag_as<QMSScheduleCommands>()) inputs.push_back(*batch);
    });
    manager->qms_generic_changed_document(document);
    // The set-up reports back through the main queue, so the queue is run here until it has;
    // without this a test could render before there is a graph.
    ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return setUps > 0; }, 60s));
  }
  void TearDown() override {
    // Takes the graph down while the services, the manager and the document still exist. It also
    // runs when SetUp failed, hence the test for an engine.
    if (auto engine = manager->qms_audio_engine()) engine->qms_clean_graph();
  }

  // Drives the test output period by period in real time; its left channel.
  std::vector<float> render(int periods) {
    std::vector<float> left;
    // Takes the last output in the list, so a test calls this only when the set-up has ended and
    // the list is not empty.
    auto* out = audioServices->outputs().back();
    const std::uint64_t t0 = base::hostTimeNow();
    // Each period's start is counted from t0, not from the previous period, so late wake-ups do
    // not add up: period 3 is due 7,999,998 ns after t0.
    for (int p = 0; p < periods; ++p) {
      while (base::hostTimeNow() < t0 + p * kPeriodNs) std::this_thread::sleep_for(100us);
      const auto frames = out->renderPeriod(t0 + p * kPeriodNs);
      // The frames are interleaved stereo, left sample first, so a step of two keeps the left
      // channel.
      for (std::size_t i = 0; i < frames.size(); i += 2) left.push_back(frames[i]);
    }
    return left;
  }

  base::UserDefaults defaults{base::UserDefaults::standardPath()};
  // The services are declared before the manager, so they are destroyed after it.
  std::shared_ptr<midi::InProcessMidiServices> midiServices = std::make_shared<midi::InProcessMidiServices>();
  std::shared_ptr<audio::InProcessAudioServices> audioServices = std::make_shared<audio::InProcessAudioServices>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<QMSAudioManager> manager;
  std::shared_ptr<TestDocument> document;
  // Names the listener to the notification centers; the number in it is never read.
  std::shared_ptr<int> listener = std::make_shared<int>(0);
  int setUps = 0;
  std::vector<QMSScheduleCommands> inputs;
};

TEST_F(QwertySoundTest, AKeyOfTheComputerKeyboardSoundsOnTheGeneralMidiInstrument) {
  if (units::GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font";
  // Pins down which instrument the project has, as the loudness checked below has to come from the
  // General MIDI one.
  ASSERT_EQ(document->project->qms_instrument()->qms_audio_node()->qms_guid_component_desc(), "aumu-dls -appl");
  PianoWindow window;
  ASSERT_TRUE(testsupport::showAsKeyWindow(window));
  window.slider->setFocus();

  // Ten periods, about 27 ms, give the baseline: the sound after the press cannot then be
  // something that was already playing.
  EXPECT_LT(rms(render(10)), 1e-6) << "silent before the key";
  testsupport::sendKey(window.windowHandle(), QEvent::KeyPress, KEY_A, 1000);
  // The press runs through monitor, keyboard and coordinator within sendKey, so the batch is there
  // without waiting.
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].qms_generic_device_type, QMS_SOURCE_COMPUTER_KEYBOARD);
  ASSERT_EQ(inputs[0].commands.size(), 1u);
  EXPECT_EQ(inputs[0].commands[0]->type(), MidiCommandType::NoteOn);
  EXPECT_EQ(inputs[0].commands[0]->data1(), 60);
  EXPECT_EQ(inputs[0].commands[0]->data2(), 100);
  EXPECT_EQ(manager->qms_notes_on().size(), 1u);
  // 50 periods are about 133 ms, time for the note to build up. The bound only tells sound from
  // silence and is no measure of the level.
  EXPECT_GT(rms(render(50)), 0.003) << "the note sounds";
  // The recorder hears the same input as the instrument: one count for the note-on, a second after
  // the release.
  EXPECT_EQ(recorder->count(), 1u);

  testsupport::sendKey(window.windowHandle(), QEvent::KeyRelease, KEY_A, 1500);
  // A release is held back in case it belongs to an auto-repeat pair, so unlike the press it has
  // to be waited for.
  ASSERT_TRUE(testsupport::spinUntil([&] { return inputs.size() == 2; }, 15s));
  EXPECT_EQ(inputs[1].commands[0]->type(), MidiCommandType::NoteOff);
  EXPECT_EQ(inputs[1].commands[0]->data1(), 60);
  EXPECT_TRUE(manager->qms_notes_on().empty());
  EXPECT_EQ(recorder->count(), 2u);
}

TEST_F(QwertySoundTest, AProjectThatKeepsTheComputerKeyboardFromPlayingHearsNothingOfIt) {
  // Without a sound font the render would be silent anyway and the check at the end would show
  // nothing.
  if (units::GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font";
  PianoWindow window;
  ASSERT_TRUE(testsupport::showAsKeyWindow(window));
  window.slider->setFocus();
  document->project->qms_set_interface_device(3);  // MIDI devices only
  // Checks that the setting really refuses the keyboard, so that the silence below has this cause.
  ASSERT_FALSE(document->project->qms_can_play_qwerty());
  testsupport::sendKey(window.windowHandle(), QEvent::KeyPress, KEY_A, 1000);
  // An accepted press would already be listed here, as the first test shows; the 80 ms rendered
  // next confirm that no sound got through by another way either.
  EXPECT_TRUE(inputs.empty());
  EXPECT_LT(rms(render(30)), 1e-6);
}

}  // namespace

#include "QMSAudioManagerQwertySoundTest.moc"
