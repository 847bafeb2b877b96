#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cmath>
#include <thread>

#include "engine/core/QMSPreference.h"
#include "engine/QMSAudioDeviceManager.h"
#include "platform/app/WindowEvents.h"
#include "engine/TLMIDIRecorder.h"
#include "engine/TLMetronome.h"
#include "platform/base/HostClock.h"
#include "platform/midikit/MidiSequence.h"
#include "platform/midikit/MidiTime.h"
#include "platform/base/RealtimeThread.h"
#include "platform/units/GeneralMidiUnit.h"
#include "tests/engine/QMSAudioManagerTestSupport.h"
#include "tests/support/RealtimeTestSupport.h"

namespace {

using namespace coordtest;

template <class T>
int alive(const std::vector<std::weak_ptr<T>>& list) {
  int n = 0;
  for (const auto& w : list) n += !w.expired();
  return n;
}

TEST_F(CoordinatorFixture, OverlappingResetsLeaveOneEngineOneClockAndOneVirtualPortAndOnlyTheLastBuildStarts) {
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  std::vector<std::weak_ptr<QMSSimpleAudioEngine>> graphs;
  std::vector<std::weak_ptr<QMSMIDIEngine>> engines;
  std::vector<std::weak_ptr<QMSMidiClockGenerator>> clocks;
  std::vector<bool> answers;
  // Each reset starts a build before the previous one has reported.
  for (int i = 0; i < 6; ++i) {
    manager->qms_generic_reset_internal([&](bool ok) { answers.push_back(ok); });
    graphs.push_back(manager->qms_audio_engine());
    engines.push_back(manager->qms_midi_engine());
    clocks.push_back(manager->qms_midi_clock_generator());
    EXPECT_EQ(virtualPorts(), 1u);
  }
  ASSERT_TRUE(pumpUntil([&] { return answers.size() == 6; }));
  settle();
  // Only the last build started; the older ones' late answers were refused.
  EXPECT_EQ(answers, (std::vector<bool>{false, false, false, false, false, true}));
  EXPECT_EQ(alive(graphs), 1);
  EXPECT_EQ(graphs.back().lock(), manager->qms_audio_engine());
  EXPECT_TRUE(manager->qms_audio_engine()->qms_is_running());
  EXPECT_EQ(alive(engines), 1);
  EXPECT_EQ(alive(clocks), 1);
  EXPECT_EQ(virtualPorts(), 1u);
  // Panics (resets on the main queue) end the same way: three set-ups, of
  // which only the last one's graph starts.
  const int before = global.count(p_audio_engine_initialized);
  const auto code = manager->qms_code();
  for (int i = 0; i < 3; ++i) manager->qms_manager_panic();
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_audio_engine_initialized) == before + 1; }));
  settle();
  EXPECT_EQ(global.count(p_audio_engine_initialized), before + 1);
  EXPECT_EQ(manager->qms_code(), code + 3);
  EXPECT_EQ(virtualPorts(), 1u);
  EXPECT_EQ(midiServices->connectedSourceCount(), 2u);
}

struct Windows {
  // Document identities the resolver knows; the pointers are never followed.
  std::map<app::Document*, std::shared_ptr<TestDocument>> documents;
  static void post(const char* name, const void* window, const char* windowClass, app::Document* document) {
    app::WindowInfo info;
    info.window = window;
    info.windowClass = windowClass;
    info.document = document;
    base::NotificationCenter::defaultCenter().post(name, info);
  }
};

TEST_F(CoordinatorFixture, AWindowOfAnotherDocumentRebindsWhileItsOwnWindowsPlugInWindowsAndPanelsDoNot) {
  auto a = document("A"), b = document("B");
  Windows windows;
  auto* docA = reinterpret_cast<app::Document*>(0x1000);
  auto* docB = reinterpret_cast<app::Document*>(0x2000);
  windows.documents = {{docA, a}, {docB, b}};
  manager->qms_set_document_resolver([&](app::Document* d) -> std::shared_ptr<QMSAudioManagerDocument> {
    auto it = windows.documents.find(d);
    return it == windows.documents.end() ? nullptr : it->second;
  });
  EventLog eventsA, eventsB;
  eventsA.listen(a->center, {p_doc_become_main, p_audio_engine_initialized});
  eventsB.listen(b->center, {p_doc_become_main, p_audio_engine_initialized});

  Windows::post(app::kWindowDidBecomeKeyNotification, &windows, "QMSDocumentWindow", docA);
  Windows::post(app::kWindowDidBecomeMainNotification, &windows, "QMSDocumentWindow", docA);
  ASSERT_TRUE(pumpUntil([&] { return eventsA.count(p_doc_become_main) == 1; }));
  settle();
  EXPECT_EQ(manager->qms_current_document_controller(), a);
  EXPECT_EQ(eventsA.count(p_doc_become_main), 1) << "the same document's window again changes nothing";
  EXPECT_EQ(eventsA.count(p_audio_engine_initialized), 1);

  // Panels without a document and plug-in windows leave the binding alone.
  Windows::post(app::kWindowDidBecomeKeyNotification, &eventsA, "WRLPreferenceWindow", nullptr);
  Windows::post(app::kWindowDidBecomeKeyNotification, &eventsB, "QMSAudioUnitWindow", docB);
  settle();
  EXPECT_EQ(manager->qms_current_document_controller(), a);

  Windows::post(app::kWindowDidBecomeKeyNotification, &windows, "QMSDocumentWindow", docB);
  ASSERT_TRUE(pumpUntil([&] { return eventsB.count(p_doc_become_main) == 1; }));
  EXPECT_EQ(manager->qms_current_document_controller(), b);
  EXPECT_EQ(manager->qms_current_notification_center(), b->center);
  // Only the bound document's events reach the coordinator.
  const int before = global.count(p_audio_engine_initialized);
  a->center->wl_raise_event_key_value(nullptr, p_changed_audio_output_configuration);
  settle();
  EXPECT_EQ(global.count(p_audio_engine_initialized), before);
  b->center->wl_raise_event_key_value(nullptr, p_changed_audio_output_configuration);
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_audio_engine_initialized) == before + 1; }));
  settle();
  EXPECT_EQ(global.count(p_audio_engine_initialized), before + 1);
}

TEST_F(CoordinatorFixture, ClosingTheDocumentWhileItsGraphBuildsNeverStartsThatGraphAndRebindingRegistersOnce) {
  auto doc = document("Song");
  EventLog events;
  events.listen(doc->center, {p_doc_become_main});
  manager->qms_generic_changed_document(doc);
  pump();  // the reset runs and the build starts on the engine's queue
  auto building = manager->qms_audio_engine();
  ASSERT_TRUE(building);
  manager->qms_closed_cocument_controller(doc.get());
  settle();
  EXPECT_EQ(events.count(p_doc_become_main), 0);
  EXPECT_EQ(global.count(p_audio_engine_initialized), 0);
  EXPECT_FALSE(building->qms_is_running());
  EXPECT_EQ(manager->qms_current_document_controller(), nullptr);
  EXPECT_EQ(doc->center->listenerCount(p_changed_audio_output_configuration), 0u);
  // Unbound: device input is dropped, the keyboards play nothing.
  manager->qms_manager_midi_send_direct_commands_source({std::make_shared<MidiNoteOnCommand>(60, 90, 0)},
                                                        QMS_SOURCE_ON_SCREEN_KEYBOARD);
  EXPECT_TRUE(manager->qms_notes_on().empty());

  // The same document bound again builds again, and hears each of its events once.
  ASSERT_TRUE(bind(doc));
  settle();
  EXPECT_EQ(doc->center->listenerCount(p_changed_audio_output_configuration), 1u);
  const int before = global.count(p_audio_engine_initialized);
  doc->center->wl_raise_event_key_value(nullptr, p_changed_audio_output_configuration);
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_audio_engine_initialized) == before + 1; }));
  settle();
  EXPECT_EQ(global.count(p_audio_engine_initialized), before + 1);
}

// Closing another project (a window closed from its title bar need not become
// key first) leaves the one that plays bound and sounding.
TEST_F(CoordinatorFixture, ClosingADocumentThatIsNotBoundLeavesTheBoundOnePlaying) {
  auto playing = document("Live");
  auto other = document("Other");
  ASSERT_TRUE(bind(playing));
  auto graph = manager->qms_audio_engine();
  ASSERT_TRUE(graph && graph->qms_is_running());

  manager->qms_closed_cocument_controller(other.get());
  settle();
  EXPECT_EQ(manager->qms_current_document_controller(), playing);
  EXPECT_EQ(manager->qms_audio_engine(), graph);
  EXPECT_TRUE(graph->qms_is_running());
  EXPECT_EQ(playing->center->listenerCount(p_changed_audio_output_configuration), 1u);
  manager->qms_manager_midi_send_direct_commands_source({std::make_shared<MidiNoteOnCommand>(60, 90, 0)},
                                                        QMS_SOURCE_ON_SCREEN_KEYBOARD);
  EXPECT_EQ(manager->qms_notes_on().size(), 1u);

  // Closing the bound one stops it.
  manager->qms_closed_cocument_controller(playing.get());
  settle();
  EXPECT_EQ(manager->qms_current_document_controller(), nullptr);
  EXPECT_FALSE(graph->qms_is_running());
}

// The run ends after the main loop: what the main queue still holds never
// runs, so the stop is done when qms_terminate returns; nothing builds again.
TEST_F(CoordinatorFixture, TerminateStopsAndTearsDownTheGraphAtOnceAndNothingIsBuiltAgain) {
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  auto graph = manager->qms_audio_engine();
  ASSERT_TRUE(graph && graph->qms_is_running());
  ASSERT_EQ(audioServices->outputs().size(), 1u);
  auto* output = audioServices->outputs().front();
  ASSERT_TRUE(output->isRunning());
  manager->qms_manager_midi_send_direct_commands_source({std::make_shared<MidiNoteOnCommand>(60, 90, 0)},
                                                        QMS_SOURCE_ON_SCREEN_KEYBOARD);

  manager->qms_terminate();
  EXPECT_FALSE(graph->qms_is_running());
  EXPECT_TRUE(audioServices->outputs().empty() || !output->isRunning());
  EXPECT_EQ(graph->qms_print_graph(), "") << "the graph is torn down";
  EXPECT_EQ(manager->qms_midi_clock_generator(), nullptr);
  EXPECT_EQ(manager->qms_current_document_controller(), nullptr);
  EXPECT_EQ(doc->center->listenerCount(p_changed_audio_output_configuration), 0u);

  // Whatever still arrives builds nothing: a window of the document, a reset.
  const int before = global.count(p_audio_engine_initialized);
  manager->qms_generic_changed_document(doc);
  manager->qms_generic_reset();
  settle();
  EXPECT_EQ(global.count(p_audio_engine_initialized), before);
  EXPECT_EQ(manager->qms_current_document_controller(), nullptr);
  EXPECT_FALSE(manager->qms_audio_engine() && manager->qms_audio_engine()->qms_is_running());
}

TEST_F(CoordinatorFixture, TerminateWhileAGraphBuildsNeverStartsIt) {
  auto doc = document("Song");
  manager->qms_generic_changed_document(doc);
  pump();  // the reset runs and the build starts on the engine's queue
  auto building = manager->qms_audio_engine();
  ASSERT_TRUE(building);
  manager->qms_terminate();
  settle();
  EXPECT_FALSE(building->qms_is_running());
  EXPECT_EQ(global.count(p_audio_engine_initialized), 0);
}

TEST_F(CoordinatorFixture, AGraphThatCannotStartRaisesNoSuccessButKeepsTheMidiEngineTheClockAndTheVirtualPort) {
  // Another program holds the only output device.
  audioServices->removeDevice("test:out");
  audio::InProcessAudioServices::DeviceLayout odd;
  odd.uid = "test:odd";
  odd.name = "Odd";
  odd.outputChannels = 2;
  odd.busy = true;
  audioServices->addDevice(odd);
  audioServices->setDefaultOutput("test:odd");
  auto doc = document("Song");
  EventLog events;
  events.listen(doc->center, {p_doc_become_main, p_audio_engine_initialized});
  bool answered = false, ok = true;
  manager->qms_generic_changed_document(doc);
  manager->qms_generic_reset([&](bool result) {
    answered = true;
    ok = result;
  });
  ASSERT_TRUE(pumpUntil([&] { return answered; }));
  settle();
  EXPECT_FALSE(ok);
  // The user hears nothing, and is told why.
  ASSERT_FALSE(notifications->delivered().empty());
  EXPECT_EQ(notifications->delivered().back().title, "Cannot start the audio output");
  EXPECT_EQ(events.count(p_doc_become_main), 0);
  EXPECT_EQ(global.count(p_audio_engine_initialized), 0);
  ASSERT_TRUE(manager->qms_midi_engine());
  EXPECT_TRUE(manager->qms_midi_clock_generator());
  EXPECT_EQ(virtualPorts(), 1u);
  // The MIDI side tracks what is played; no instrument unit reached it.
  manager->qms_manager_midi_send_direct_commands_source({std::make_shared<MidiNoteOnCommand>(60, 90, 0)},
                                                        QMS_SOURCE_ON_SCREEN_KEYBOARD);
  EXPECT_EQ(manager->qms_notes_on().size(), 1u);
  // The document's events still work: a later change can succeed.
  audioServices->setDefaultOutput("");
  audioServices->addDevice({.uid = "test:out", .name = "Test Out", .modelUid = "", .outputChannels = 2});
  audioServices->setDefaultOutput("test:out");
  doc->center->wl_raise_event_key_value(nullptr, p_changed_audio_output_configuration);
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_audio_engine_initialized) == 1; }));
}

double rms(const std::vector<float>& s) {
  double sum = 0;
  for (float v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

TEST_F(CoordinatorFixture, ANoteFromAControllerSoundsThroughTheGeneralMidiInstrumentAndTheMidiOutputSendsRechannelled) {
  if (units::GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font";
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  auto* output = audioServices->outputs().back();
  constexpr std::uint64_t kPeriod = 2'666'666;  // 128 frames at 48 kHz
  auto render = [&](int periods) {
    std::vector<float> left;
    const std::uint64_t t0 = base::hostTimeNow();
    for (int p = 0; p < periods; ++p) {
      while (base::hostTimeNow() < t0 + p * kPeriod) std::this_thread::sleep_for(std::chrono::microseconds(100));
      const auto frames = output->renderPeriod(t0 + p * kPeriod);
      for (std::size_t i = 0; i < frames.size(); i += 2) left.push_back(frames[i]);
    }
    return left;
  };
  EXPECT_LT(rms(render(10)), 1e-6);
  // The controller's key goes through the MIDI engine's input handler, on the main queue.
  auto keystation = device("Keystation");
  ASSERT_TRUE(midiServices->pushToSource(keystation->sources().at(0)->reference(), {{0, {0x90, 64, 120}}}));
  ASSERT_TRUE(pumpUntil([&] { return !manager->qms_notes_on().empty(); }));
  EXPECT_GT(rms(render(40)), 0.003);

  // The instrument becomes the Synth's MIDI input on channel 5: the next key
  // goes there re-channelled and no longer sounds.
  auto record = std::make_shared<QMSMIDIDeviceInfo>();
  record->qms_set_midi_device(device("Synth"));
  record->setQms_midi_channel(5);
  auto slot = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
  slot->setQms_audio_midi_device(record);
  {
    RenderWhile rendering(output);
    doc->project->qms_set_instrument(slot);
    settle();
  }
  EXPECT_EQ(manager->qms_manager_instrument(), nullptr);
  EXPECT_EQ(manager->qms_midi_engine()->qms_synth()->hookFailureCount(), 0u);
  midiServices->clearSent();
  ASSERT_TRUE(midiServices->pushToSource(keystation->sources().at(0)->reference(), {{0, {0x90, 67, 99}}}));
  const auto synthIn = device("Synth")->destinations().at(0)->reference();
  ASSERT_TRUE(pumpUntil([&] { return !midiServices->sentTo(synthIn).empty(); }));
  EXPECT_EQ(midiServices->sentTo(synthIn).at(0).bytes, (std::vector<std::uint8_t>{0x94, 67, 99}));
}

// An organ held on channel 2 while the octave changes: its key's release now
// names another note, so only the all-notes-off can end it.
TEST_F(CoordinatorFixture, ANoteHeldOnChannelTwoAcrossAnOctaveChangeStops) {
  if (units::GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font";
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  auto* output = audioServices->outputs().back();
  auto level = [&](int periods) {
    double sum = 0;
    for (int p = 0; p < periods; ++p) {
      const auto frames = output->renderPeriod(base::hostTimeNow());
      for (float f : frames) sum += double(f) * f;
    }
    return std::sqrt(sum / (periods * 256.0));
  };
  auto keystation = device("Keystation")->sources().at(0)->reference();
  ASSERT_TRUE(midiServices->pushToSource(keystation, {{0, {0xC1, 19}}, {0, {0x91, 60, 120}}}));
  ASSERT_TRUE(pumpUntil([&] { return !manager->qms_notes_on().empty(); }));
  EXPECT_GT(level(60), 0.003);

  QMSLogic::shared().qms_preference()->wrl_set_key_obj(PREF_NOTE_TRANSPOSE, 1);  // the fixture puts it back
  settle();
  ASSERT_TRUE(midiServices->pushToSource(keystation, {{0, {0x81, 60, 0}}}));
  settle();
  level(200);  // half a second of release
  EXPECT_LT(level(40), 1e-4) << "the organ still sounds";
}

TEST_F(CoordinatorFixture, DeviceNotificationsInOrderAndOnlyTheProjectsDeviceLeavingResets) {
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  // Names from hardware reach the notification as they are, never as a format.
  audioServices->addDevice({.uid = "usb", .name = "USB %s%n <b>&", .modelUid = "", .outputChannels = 2});
  audioServices->addDevice({.uid = "hdmi", .name = "HDMI", .modelUid = "", .outputChannels = 2});
  audioServices->notifyChange();
  ASSERT_TRUE(pumpUntil([&] { return notifications->delivered().size() == 2; }));
  // The project plays on the USB device from now on.
  std::shared_ptr<QMSAudioDeviceModel> usb;
  for (const auto& d : manager->qms_avaiable_audio_hal_output_devices())
    if (d->qms_device_name() == "USB %s%n <b>&") usb = d;
  ASSERT_TRUE(usb);
  auto choice = std::make_shared<QMSAudioDeviceInfo>();
  choice->setQms_audio_device_model(usb);
  int before = global.count(p_audio_engine_initialized);
  doc->project->qms_set_audio_output_hal(choice);
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_audio_engine_initialized) == before + 1; }));

  // A device the project does not use leaves: a notification, no reset.
  before = global.count(p_audio_engine_initialized);
  audioServices->removeDevice("hdmi");
  audioServices->notifyChange();
  ASSERT_TRUE(pumpUntil([&] { return notifications->delivered().size() == 3; }));
  settle();
  EXPECT_EQ(global.count(p_audio_engine_initialized), before);
  EXPECT_TRUE(manager->qms_audio_engine()->qms_is_running());
  // The project's output leaves while playing: the output is lost too, and
  // one reset builds the set-up again on the default.
  const auto code = manager->qms_code();
  audioServices->removeDevice("usb");
  audioServices->notifyChange();
  ASSERT_TRUE(pumpUntil([&] { return notifications->delivered().size() == 5; }));
  settle();
  EXPECT_EQ(manager->qms_code(), code + 1);
  const auto delivered = notifications->delivered();
  ASSERT_EQ(delivered.size(), 5u);
  EXPECT_EQ(delivered[0].title, "Audio Device connected");
  EXPECT_EQ(delivered[0].body, "USB %s%n <b>&");
  EXPECT_EQ(delivered[2].title, "Audio Device disconnected");
  EXPECT_EQ(delivered[2].body, "HDMI");
  EXPECT_EQ(delivered[3].title, "Audio Device disconnected");
  EXPECT_EQ(delivered[3].body, "USB %s%n <b>&");
  EXPECT_EQ(delivered[4].title, "Audio Output lost");

  // MIDI devices notify and reset nothing.
  midiServices->addDevice({"Pads", std::nullopt, std::nullopt, {{"P", {"Pads In"}, {}}}});
  ASSERT_TRUE(pumpUntil([&] { return notifications->delivered().size() == 6; }));
  EXPECT_EQ(notifications->delivered()[5].title, "Midi Device connected");
  EXPECT_EQ(notifications->delivered()[5].body, "Pads");
}

TEST_F(CoordinatorFixture, PreferenceChangesResetForRateAndBufferTurnNotesOffForTransposeAndNothingForVirtualMidi) {
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  auto* preferences = QMSLogic::shared().qms_preference();
  int before = global.count(p_audio_engine_initialized);
  preferences->wrl_set_key_obj(PREF_SAMPLE_RATE, 44100);
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_audio_engine_initialized) == before + 1; }));
  settle();
  EXPECT_EQ(global.count(p_audio_engine_initialized), before + 1);
  EXPECT_EQ(manager->qms_audio_engine()->qms_sample_rate(), 44100);
  before = global.count(p_audio_engine_initialized);
  preferences->wrl_set_key_obj(PREF_BUFFER_SIZE, 256);
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_audio_engine_initialized) == before + 1; }));
  EXPECT_EQ(manager->qms_buffer_frame_size(), 256u);

  preferences->wrl_set_key_obj(PREF_VIRTUAL_MIDI, false);
  settle();
  EXPECT_EQ(global.count(p_midi_scheduled_all_note_off), 0);
  preferences->wrl_set_key_obj(PREF_NOTE_TRANSPOSE, 1);
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_midi_scheduled_all_note_off) == 1; }));
  EXPECT_EQ(global.count(p_audio_engine_initialized), before + 1);
}

TEST_F(CoordinatorFixture, TempoReachesTheGraphTheEngineTheMetronomeAndTheClock) {
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  manager->qms_manager_set_tempo_bpm(90);
  EXPECT_EQ(manager->qms_audio_engine()->qms_tempo(), 90);
  EXPECT_EQ(manager->qms_midi_clock_generator()->qms_bpm(), 90);
  EXPECT_EQ(TLMetronome::shared().bpm(), 90);
}

TEST_F(CoordinatorFixture, TheSessionRecordersTakeIsReachedThroughTheCoordinator) {
  // The run's one take has no file until it starts; a run that repeats the
  // tests in one process started it already.
  if (!TLMIDIRecorder::shared()->tl_sequence()) {
    EXPECT_EQ(manager->qms_recording_url(), "");
  }
  const std::string path = QMSLogic::shared().midi_path() + "/session_test.midi";
  TLMIDIRecorder::shared()->tl_start_with_file(path);
  EXPECT_EQ(manager->qms_recording_url(), TLMIDIRecorder::shared()->tl_current_file());
  EXPECT_FALSE(manager->qms_recording_url().empty());
  EXPECT_EQ(manager->qms_recorded_notes(), TLMIDIRecorder::shared()->tl_notes());
}

// The notes of a sequence by note number.
std::map<int, int> notesIn(const MidiSequence* sequence) {
  std::map<int, int> notes;
  if (sequence)
    for (const auto& track : sequence->tracks())
      for (const auto& e : track->notes()) ++notes[e.note.note];
  return notes;
}

// What a view reads right after asking for the take holds every note played
// so far, on the main thread and through the virtual port's receive thread alike.
TEST_F(CoordinatorFixture, ATakeSavedThroughTheCoordinatorIsOnDiskWithEveryNotePlayedWhenTheSaveReturns) {
  QMSMIDIEngine::qms_set_recorder(TLMIDIRecorder::shared());
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  // The run's one take keeps what earlier repeats of this test played.
  auto expected = notesIn(TLMIDIRecorder::shared()->tl_sequence().get());
  ++expected[60];
  ++expected[64];
  const auto now = base::hostTimeNow();
  const auto later = now + MidiTimeStampsPerInterval(0.1);
  manager->qms_manager_midi_send_direct_commands_source(
      {std::make_shared<MidiNoteOnCommand>(60, 90, 0, now), std::make_shared<MidiNoteOffCommand>(60, 0, 0, later)},
      QMS_SOURCE_ON_SCREEN_KEYBOARD);
  std::thread other([&] { midiServices->sendToVirtual("Tolvane", {{now, {0x90, 64, 80}}, {later, {0x80, 64, 0}}}); });
  other.join();
  manager->qms_save_recording();
  std::string error;
  auto take = MidiSequence::sequenceWithFile(manager->qms_recording_url(), &error);
  QMSMIDIEngine::qms_set_recorder(recorder);
  ASSERT_TRUE(take) << error;
  EXPECT_EQ(notesIn(take.get()), expected);
}

TEST_F(CoordinatorFixture, ARealtimeThreadPutBackToNormalSchedulingIsToldToTheUserOnce) {
  if (!testsupport::fifoAllowed()) GTEST_SKIP() << "this machine grants no SCHED_FIFO";
  bool putBack[2] = {false, false};
  for (bool& back : putBack) {
    std::thread([&back] {
      base::promoteCurrentThreadToRealtime("audio render", 10);
      ::pthread_kill(::pthread_self(), SIGXCPU);  // as the kernel sends it at the soft limit
      back = !testsupport::isRealtimeNow();
    }).join();
  }
  EXPECT_TRUE(putBack[0] && putBack[1]);
  ASSERT_TRUE(pumpUntil([&] { return !notifications->delivered().empty(); }));
  settle();
  const auto delivered = notifications->delivered();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].title, "Audio overload");
  EXPECT_NE(delivered[0].body.find("The audio render thread"), std::string::npos) << delivered[0].body;
}

}  // namespace
