/*
 * Runs the MIDI engine against in-process MIDI services, following notes from a source to the
 * delegate, the synthesizer, the recorder and the output destination. The fixture installs the
 * services and the engine's shared context before an engine is made; makeEngine then sets the
 * delegate and initialises. Input batches arrive on the thread that pushes them, while device
 * changes wait until the main queue is pumped. Much of what is checked hangs on the engine's list
 * of sounding notes, which has to agree with what was really sent even when several threads play
 * and stop notes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/QMSMIDIEngine.h"
#include "engine/core/QMSConst.h"
#include "platform/base/MainQueue.h"
#include "platform/midi/InProcessMidiServices.h"
#include "platform/midikit/MidiCommandParser.h"
#include "platform/midikit/MidiTime.h"
#include "platform/midikit/MidiVirtualDestination.h"
#include "wrenlow/WRLEventCenter.h"

namespace {

using namespace std::chrono_literals;
using midi::InProcessMidiServices;
using Bytes = std::vector<std::uint8_t>;

// Plays what comes in on the instrument, as the coordinator does.
struct FakeDelegate : QMSMIDIEngineProtocol {
  struct Batch {
    std::shared_ptr<MidiDevice> device;
    std::shared_ptr<MidiSourceEndpoint> source;
    MidiCommandList commands;
    bool onMain;
  };
  // Weak, so that the fake does not keep an engine alive after a test has let go of it.
  std::weak_ptr<QMSMIDIEngine> engine;
  std::vector<Batch> batches;
  void qmp_manager_midi_global_input_source_commands(const std::shared_ptr<MidiDevice>& device,
                                                     const std::shared_ptr<MidiSourceEndpoint>& source,
                                                     const MidiCommandList& commands) override {
    batches.push_back({device, source, commands, base::MainQueue::isMainThread()});
    // Handing the batch back is what puts its notes on the sounding list and into the recorder; a
    // batch the delegate does not get leaves no trace in either.
    if (auto e = engine.lock()) e->qms_midi_schedule_commands_to_synth(commands);
  }
};

struct FakeRecorder : QMSMIDIEngineRecorder {
  std::mutex mutex;
  std::vector<std::string> files;
  std::vector<MidiCommandList> recorded;
  std::vector<double> tempos;
  void tl_start_with_file(const std::string& path) override { files.push_back(path); }
  std::function<void()> onRecord;  // runs after each batch is recorded
  void tl_record(const MidiCommandList& commands) override {
    {
      // The lock ends before the hook runs. The hook may wait for another thread or lead to
      // another recording, and would deadlock on this mutex if it were still held.
      std::lock_guard lock(mutex);
      recorded.push_back(commands);
    }
    if (onRecord) onRecord();
  }
  void tl_set_tempo(double bpm) override { tempos.push_back(bpm); }
};

class QMSMIDIEngineTest : public testing::Test {
 protected:
  // The services and the context have to be in place before makeEngine, because initialising scans
  // the devices, starts the take and posts events. The 7 given here comes back in the name of the
  // take, session_7.midi.
  void SetUp() override {
    midi::installServices(services);
    QMSMIDIEngine::qms_set_context({center, "/music/Tolvane", 7});
    QMSMIDIEngine::qms_set_recorder(recorder);
    center->wl_listen_events_keys_block(listener, {p_changed_midi_devices, p_added_midi_devices, p_removed_midi_devices},
                                        [this](const WRLEvent& e) { events.push_back(e.key()); });
  }
  // The delegate is set before initialising, since sources are connected during that call and a
  // batch could come in at once.
  std::shared_ptr<QMSMIDIEngine> makeEngine() {
    auto engine = std::make_shared<QMSMIDIEngine>();
    engine->setQmp_delegate(delegate);
    delegate->engine = engine;
    engine->qms_midi_engine_initialize("Song");
    return engine;
  }
  // The layout gives name, manufacturer and model, then the ports, each with its sources and its
  // destinations.
  static InProcessMidiServices::DeviceLayout keystation() {
    return {"Keystation", "M-Audio", std::nullopt, {{"Port 1", {"Keystation In"}, {"Keystation Out"}}}};
  }
  static InProcessMidiServices::DeviceLayout twoPorts() {
    return {"Synth", std::nullopt, std::nullopt, {{"A", {"A In"}, {"A Out"}}, {"B", {"B In"}, {"B Out"}}}};
  }
  // Runs what is waiting on the main queue. A device change made through the services shows in the
  // engine only after this.
  void pump() { base::MainQueue::shared().runPending(); }
  bool pumpUntil(const std::function<bool()>& done) { return base::MainQueue::shared().runUntil(done, 2000ms); }
  // Binds the first present device, so a device must have been added before; at throws otherwise.
  // Channels in the record count from 1, and 0 stands for all sixteen.
  std::shared_ptr<QMSMIDIDeviceInfo> output(std::int64_t channel) {
    auto info = std::make_shared<QMSMIDIDeviceInfo>();
    info->qms_set_midi_device(MidiDeviceManager::shared().availableDevices().at(0));
    info->setQms_midi_channel(channel);
    return info;
  }
  // (status byte, data bytes) of every message sent to a destination, in order.
  std::vector<Bytes> sentMessages(midi::EndpointRef destination) {
    std::vector<Bytes> out;
    // One packet can carry several messages, so the packets are parsed into commands first. Tests
    // that care about packets count sentTo instead.
    for (const auto& p : services->sentTo(destination))
      for (const auto& c : MidiCommandParser::commandsFromBytes(p.bytes, 0)) {
        auto b = c->bytes();
        out.emplace_back(b.begin(), b.end());
      }
    return out;
  }
  std::vector<std::uint8_t> notesOn(const QMSMIDIEngine& engine) {
    std::vector<std::uint8_t> notes;
    for (const auto& c : engine.qms_notes_on()) notes.push_back(c->data1());
    return notes;
  }

  std::shared_ptr<InProcessMidiServices> services = std::make_shared<InProcessMidiServices>();
  std::shared_ptr<WRLEventCenter> center = std::make_shared<WRLEventCenter>("zezev");
  std::shared_ptr<int> listener = std::make_shared<int>(0);
  std::vector<std::string> events;
  std::shared_ptr<FakeDelegate> delegate = std::make_shared<FakeDelegate>();
  std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
};

TEST_F(QMSMIDIEngineTest, InitialisingStartsTheSessionTakeAndRescans) {
  services->addDevice(keystation());
  auto engine = makeEngine();
  EXPECT_EQ(recorder->files, (std::vector<std::string>{"/music/Tolvane/session_7.midi"}));
  EXPECT_EQ(engine->qms_connected_device_count(), 1u);
  // The device was there before the engine, so it counts as changed but not as added. No pump is
  // needed, as the event comes during initialisation.
  EXPECT_EQ(events, (std::vector<std::string>{p_changed_midi_devices}));
}

TEST_F(QMSMIDIEngineTest, ABatchFromASourceReachesTheDelegateOnTheReceiveThread) {
  const auto d = services->addDevice(twoPorts());
  auto engine = makeEngine();
  // Nothing pumps the main queue: the batch does not wait for it.
  std::thread receiver([&] { services->pushToSource(d.entities[1].sources[0].ref, {{0, {0x90, 60, 100}}}); });
  // After the join the batch list can be read without a lock, and the batch must already be there:
  // delivery happens within the push.
  receiver.join();
  ASSERT_EQ(delegate->batches.size(), 1u);
  const auto& b = delegate->batches[0];
  EXPECT_FALSE(b.onMain);
  EXPECT_EQ(b.device->displayName(), "Synth");
  EXPECT_EQ(b.source->displayName(), "B In");
  ASSERT_EQ(b.commands.size(), 1u);
  EXPECT_EQ(notesOn(*engine), (std::vector<std::uint8_t>{60}));
}

TEST_F(QMSMIDIEngineTest, PluggingInAndOutWhileNotesSoundLeavesNothingBehind) {
  auto engine = makeEngine();
  // Drops the event posted by initialising, so the next comparison sees just the hot plug.
  events.clear();
  const auto d = services->addDevice(keystation());
  pump();
  EXPECT_EQ(events, (std::vector<std::string>{p_changed_midi_devices, p_added_midi_devices}));
  const auto source = d.entities[0].sources[0].ref;
  EXPECT_EQ(MidiDeviceManager::shared().handlerCount(source), 1u);

  // 64, 90 has no status byte of its own and runs on from 0x90, so this is three note-ons, the
  // last on channel 3. The list keeps them in the order they came.
  services->pushToSource(source, {{0, {0x90, 60, 100, 64, 90, 0x93, 67, 80}}});
  pump();
  EXPECT_EQ(notesOn(*engine), (std::vector<std::uint8_t>{60, 64, 67}));

  events.clear();
  services->removeDevice(d.ref);
  pump();
  EXPECT_EQ(events, (std::vector<std::string>{p_changed_midi_devices, p_removed_midi_devices}));
  // The keys cannot send their note-offs once the device is gone, so the engine makes them. Going
  // through the delegate, they end the notes in whatever the delegate plays as well as on the
  // list.
  EXPECT_TRUE(engine->qms_notes_on().empty());
  ASSERT_EQ(delegate->batches.size(), 2u);  // the held keys were released through the input path
  for (const auto& c : delegate->batches[1].commands) EXPECT_EQ(c->type(), MidiCommandType::NoteOff);
  EXPECT_EQ(delegate->batches[1].commands.size(), 3u);
  EXPECT_EQ(MidiDeviceManager::shared().handlerCount(source), 0u);
  EXPECT_EQ(engine->qms_connected_device_count(), 0u);
  EXPECT_EQ(services->connectedSourceCount(), 0u);
}

TEST_F(QMSMIDIEngineTest, EverySetUpLeavesOneHandlerPerSource) {
  const auto d = services->addDevice(twoPorts());
  std::shared_ptr<QMSMIDIEngine> engine;
  for (int i = 0; i < 5; ++i) {
    // The new engine is initialised while the old one still exists, and the old one goes away with
    // the assignment. Neither step may leave a second handler on a source or take the new engine's
    // handler off.
    engine = makeEngine();
    engine->qmi_midi_global_input();  // a rescan in a row changes nothing either
    for (const auto& e : d.entities) EXPECT_EQ(MidiDeviceManager::shared().handlerCount(e.sources[0].ref), 1u);
  }
  services->pushToSource(d.entities[0].sources[0].ref, {{0, {0x90, 60, 100}}});
  pump();
  // With a handler left over from each set-up the same key would arrive five times.
  EXPECT_EQ(delegate->batches.size(), 1u);
}

TEST_F(QMSMIDIEngineTest, AHotPlugElsewhereLosesNoInputOfAConnectedDevice) {
  const auto keys = services->addDevice(keystation());
  auto engine = makeEngine();
  const auto source = keys.entities[0].sources[0].ref;
  std::vector<std::pair<midi::EndpointRef, bool>> changes;
  // The keyboard plays while the rescan connects whatever came.
  services->setSubscriptionObserver([&](midi::EndpointRef ref, bool connected) {
    changes.push_back({ref, connected});
    if (connected) services->pushToSource(source, {{0, {0x90, 60, 100}}});
  });
  const auto synth = services->addDevice(twoPorts());
  pump();
  services->addVirtualEndpoint("Sequencer Out");  // another program's port
  pump();
  services->removeDevice(synth.ref);
  pump();
  // The observer refers to locals of this test, while the services belong to the fixture and live
  // longer, so it has to be removed here.
  services->setSubscriptionObserver({});

  const auto a = synth.entities[0].sources[0].ref, b = synth.entities[1].sources[0].ref;
  const std::vector<std::pair<midi::EndpointRef, bool>> expected{{a, true}, {b, true}, {a, false}, {b, false}};
  // The virtual port does not appear in the list either: the engine makes no connection to it.
  EXPECT_EQ(changes, expected);  // the keyboard was never disconnected; the synth's sources went with it
  ASSERT_EQ(delegate->batches.size(), 2u);  // once per connect, once each
  for (const auto& b : delegate->batches) EXPECT_EQ(b.device->displayName(), "Keystation");
  EXPECT_EQ(MidiDeviceManager::shared().handlerCount(source), 1u);
  EXPECT_EQ(engine->qms_connected_device_count(), 1u);
}

TEST_F(QMSMIDIEngineTest, SoundingNotesEndByNoteNumberWhateverTheChannel) {
  auto engine = makeEngine();
  // Two entries for note 60, from channels 0 and 3, are kept apart on the list; the note-on with
  // velocity 0 counts as a note-off and adds nothing.
  engine->qms_update_notes_on({std::make_shared<MidiNoteOnCommand>(60, 100, 0), std::make_shared<MidiNoteOnCommand>(60, 90, 3),
                               std::make_shared<MidiNoteOnCommand>(62, 0, 0)});  // velocity 0 ends, never sounds
  EXPECT_EQ(notesOn(*engine), (std::vector<std::uint8_t>{60, 60}));
  // The one note-off on channel 5 ends both entries, as the channel is not compared. What comes
  // back holds one command, not one for each note ended.
  const auto back = engine->qms_update_notes_on({std::make_shared<MidiNoteOffCommand>(60, 0, 5)});
  EXPECT_EQ(back.size(), 1u);
  EXPECT_TRUE(engine->qms_notes_on().empty());
}

// One case of output rechannelling: the channel as the record holds it, and the channels expected
// on the wire, which count from 0.
struct Rechannel {
  const char* name;
  std::int64_t channel;
  std::vector<std::uint8_t> channels;  // of the note-ons sent, in order
};
// GoogleTest finds this by argument-dependent look-up and prints the case's name in place of its
// raw bytes.
void PrintTo(const Rechannel& c, std::ostream* out) { *out << c.name; }

class QMSMIDIEngineRechannel : public QMSMIDIEngineTest, public testing::WithParamInterface<Rechannel> {};

TEST_P(QMSMIDIEngineRechannel, OutputGoesToTheFirstDestinationOnTheRecordsChannels) {
  const auto d = services->addDevice(twoPorts());
  auto engine = makeEngine();
  auto info = output(GetParam().channel);
  // The record's own bound destination is not where output goes.
  info->qms_set_midi_destination(MidiDeviceManager::shared().availableDevices()[0]->destinations()[1]);
  // The note comes in on channel 9, which is in none of the single-channel cases, so a command
  // passed on unchanged would be noticed.
  engine->qms_midi_schedule_commands_device_info({std::make_shared<MidiNoteOnCommand>(60, 100, 9)}, *info);
  std::vector<std::uint8_t> channels;
  for (const auto& m : sentMessages(d.entities[0].destinations[0].ref)) channels.push_back(m[0] & 0x0F);
  EXPECT_EQ(channels, GetParam().channels);
  EXPECT_TRUE(services->sentTo(d.entities[1].destinations[0].ref).empty());
  // One packet for each channel, so the count of packets equals the count of channels.
  EXPECT_EQ(services->sentTo(d.entities[0].destinations[0].ref).size(), GetParam().channels.size());
  // The recorder gets the batch before it is spread over channels; recording what was sent would
  // put sixteen copies of the note into the take.
  EXPECT_EQ(recorder->recorded.size(), 1u);  // recorded once, as it came
}

// Channel 17 comes out as wire channel 0, just as channel 1 does, so a number above 16 wraps
// around and is not dropped.
INSTANTIATE_TEST_SUITE_P(Channels, QMSMIDIEngineRechannel,
                         testing::Values(Rechannel{"AllSixteen", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
                                         Rechannel{"Channel1", 1, {0}}, Rechannel{"Channel16", 16, {15}},
                                         Rechannel{"Channel17WrapsTo1", 17, {0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The present destination with this identity text, looked up as the project
// model's rebinding does; the device list it came from is dropped at once.
std::shared_ptr<MidiDestinationEndpoint> destinationForGuid(const std::string& guid) {
  for (const auto& device : MidiDeviceManager::shared().availableDevices())
    for (const auto& destination : device->destinations())
      if (QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*destination) == guid) return destination;
  return nullptr;
}

// By the time the record is used, the device list from the look-up is gone, so the binding alone
// must lead to the destination. Record channel 1 is wire channel 0, hence the 0x90.
TEST_F(QMSMIDIEngineTest, ARecordBoundToAnEndpointFromALookUpKeepsSendingWhileTheDeviceIsOnline) {
  const auto d = services->addDevice(keystation());
  auto engine = makeEngine();
  const std::string guid =
      QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*MidiDeviceManager::shared().availableDevices()[0]->destinations()[0]);
  QMSMIDIDeviceInfo record;
  record.setQms_midi_channel(1);
  record.qms_set_midi_destination(destinationForGuid(guid));
  ASSERT_NE(QMSMIDIEngine::qms_destination(record), nullptr);
  engine->qms_midi_schedule_commands_device_info({std::make_shared<MidiNoteOnCommand>(60, 100, 0)}, record);
  EXPECT_EQ(sentMessages(d.entities[0].destinations[0].ref), (std::vector<Bytes>{{0x90, 60, 100}}));
}

TEST_F(QMSMIDIEngineTest, OnlyChannelVoiceCommandsAreRechannelled) {
  const auto d = services->addDevice(keystation());
  auto engine = makeEngine();
  // The SysEx holds bytes that rewriting a channel would change; it must arrive as it is, while
  // the note next to it moves to 0x92 for record channel 3. Both travel in one packet, in their
  // order.
  const Bytes sysex{0xF0, 0x7E, 0x05, 0xF7};
  engine->qms_midi_schedule_commands_device_info(
      {std::make_shared<MidiSystemExclusiveCommand>(sysex), std::make_shared<MidiNoteOnCommand>(60, 100, 0)}, *output(3));
  EXPECT_EQ(services->sentTo(d.entities[0].destinations[0].ref).size(), 1u);
  EXPECT_EQ(sentMessages(d.entities[0].destinations[0].ref), (std::vector<Bytes>{sysex, {0x92, 60, 100}}));
}

TEST_F(QMSMIDIEngineTest, WithoutADestinationNothingIsSentOrRecordedButNotesAreTracked) {
  // This device has a source but no destination. The note still goes on the sounding list, so a
  // later all-notes-off or note-off can clear it, but the recorder stays empty because nothing was
  // sent.
  services->addDevice({"Controller", std::nullopt, std::nullopt, {{"Port", {"In"}, {}}}});
  auto engine = makeEngine();
  engine->qms_midi_schedule_commands_device_info({std::make_shared<MidiNoteOnCommand>(60, 100, 0)}, *output(0));
  EXPECT_TRUE(recorder->recorded.empty());
  EXPECT_EQ(notesOn(*engine), (std::vector<std::uint8_t>{60}));
  QMSMIDIDeviceInfo unbound;
  EXPECT_EQ(QMSMIDIEngine::qms_destination(unbound), nullptr);
}

TEST_F(QMSMIDIEngineTest, AllNotesOffOnADeviceGoesOutOnTheChannelsOutputUsesAndNoneIsLostOnASlowPort) {
  const auto d = services->addDevice(keystation());
  auto engine = makeEngine();
  const auto destination = d.entities[0].destinations[0].ref;
  // A DIN port: 31,250 baud, and a kernel buffer of 4 KB.
  services->setDestinationPace(destination, 4096, 3125);
  for (std::int64_t channel : {0, 5}) {
    services->clearSent();
    engine->qms_update_notes_on({std::make_shared<MidiNoteOnCommand>(60, 100, 0)});
    engine->qms_off_all_notes_for_device(*output(channel));
    // The list is empty as soon as the call returns, although most of the note-offs are still to
    // be sent.
    EXPECT_TRUE(engine->qms_notes_on().empty());
    // Two controllers and 128 note-offs make 130 messages a channel: 2080 for record channel 0 and
    // 130 for record channel 5, which is wire channel 4.
    const std::size_t channels = channel == 0 ? 16 : 1;
    auto channelAt = [&](std::size_t i) { return static_cast<std::uint8_t>(channel == 0 ? i : 4); };
    // One channel's note-offs every 128 ms: all 16 within about two seconds.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (sentMessages(destination).size() < 130u * channels && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    const auto sent = sentMessages(destination);
    // The wait above also ends by its deadline, so the count is asserted before the list is
    // indexed.
    ASSERT_EQ(sent.size(), 130u * channels) << channel;
    // The controllers first, all at once ...
    for (std::size_t i = 0; i < channels; ++i) {
      EXPECT_EQ(sent[2 * i], (Bytes{static_cast<std::uint8_t>(0xB0 | channelAt(i)), 120, 0}));
      EXPECT_EQ(sent[2 * i + 1], (Bytes{static_cast<std::uint8_t>(0xB0 | channelAt(i)), 123, 0}));
    }
    // ... then every note-off of every channel, in order, in time.
    for (std::size_t i = 0; i < 128 * channels; ++i)
      EXPECT_EQ(sent[2 * channels + i],
                (Bytes{static_cast<std::uint8_t>(0x80 | channelAt(i / 128)), static_cast<std::uint8_t>(i % 128), 0}));
    const auto packets = services->sentTo(destination);
    // Time stamps may be equal but must not go back, or a destination that sorts by time would
    // play the messages in another order.
    for (std::size_t i = 1; i < packets.size(); ++i) EXPECT_LE(packets[i - 1].timeStamp, packets[i].timeStamp);
  }
  EXPECT_EQ(services->lostBytes(destination), 0u);
  EXPECT_TRUE(recorder->recorded.empty());
}

TEST_F(QMSMIDIEngineTest, PlayingAfterAnAllNotesOffIsNeverEndedByItsLaterNoteOffs) {
  const auto d = services->addDevice(keystation());
  auto engine = makeEngine();
  const auto destination = d.entities[0].destinations[0].ref;
  auto info = output(0);
  engine->qms_off_all_notes_for_device(*info);
  std::this_thread::sleep_for(200ms);  // a channel or two went out
  // Taken just before the note is sent, so a packet stamped later than this would reach the port
  // with or after the note.
  const std::uint64_t played = MidiCurrentTimeStamp();
  engine->qms_midi_schedule_commands_device_info({std::make_shared<MidiNoteOnCommand>(60, 100, 0)}, *info);
  // Room for at least four more steps of 128 ms, so note-offs still planned for the other channels
  // would turn up in what was sent.
  std::this_thread::sleep_for(600ms);
  for (const auto& p : services->sentTo(destination)) {
    if (p.timeStamp <= played) continue;  // due before the note was played
    for (const auto& c : MidiCommandParser::commandsFromBytes(p.bytes, 0))
      EXPECT_FALSE(c->type() == MidiCommandType::NoteOff && c->data1() == 60)
          << "a note-off due after the note-on, on channel " << int(c->statusByte() & 0x0F);
  }
  engine.reset();  // while no step is due: nothing more is sent
}

TEST_F(QMSMIDIEngineTest, InstrumentPlaysThroughTheSynthesizerUntilStopped) {
  auto engine = makeEngine();
  std::vector<Bytes> played;
  auto synth = engine->qms_synth();
  ASSERT_TRUE(synth);
  // The hook takes the place of the sound: it notes each message the synthesizer would play.
  // Messages are collected when render runs, so nothing is in the list before that.
  synth->setSendHook([&](std::uint8_t s, std::uint8_t a, std::uint8_t b, std::uint32_t) {
    played.push_back({s, a, b});
    return true;
  });
  // The false keeps this batch away from the recorder, which is checked further down. The note is
  // on channel 1, so its note-off must be 0x81.
  engine->qms_midi_schedule_commands_to_synth_record({std::make_shared<MidiNoteOnCommand>(60, 100, 1, 1)}, false);
  engine->qms_off_all_notes();
  synth->render(MidiCurrentTimeStamp(), 512, 44100);
  // All sound off and all notes off on every channel, and the note it knows
  // to sound ended on its own channel.
  std::vector<Bytes> expected{{0x91, 60, 100}};
  for (std::uint8_t ch = 0; ch < 16; ++ch) {
    expected.push_back({std::uint8_t(0xB0 | ch), 120, 0});
    expected.push_back({std::uint8_t(0xB0 | ch), 123, 0});
  }
  expected.push_back({0x81, 60, 0});
  EXPECT_EQ(played, expected);
  EXPECT_TRUE(recorder->recorded.empty());
  EXPECT_TRUE(engine->qms_notes_on().empty());

  // Stopping takes the synthesizer away, but scheduling goes on without it: the notes are still
  // tracked and, by this entry point, recorded.
  engine->qms_midi_stop();
  EXPECT_EQ(engine->qms_synth(), nullptr);
  engine->qms_midi_schedule_commands_to_synth({std::make_shared<MidiNoteOnCommand>(62, 100, 0)});
  EXPECT_EQ(notesOn(*engine), (std::vector<std::uint8_t>{62}));
  EXPECT_EQ(recorder->recorded.size(), 1u);
}

TEST_F(QMSMIDIEngineTest, NoteOnsThatNeverEndKeepTheSoundingListBoundedToTheLatest) {
  auto engine = makeEngine();
  for (int i = 0; i < 5000; ++i)
    engine->qms_update_notes_on({std::make_shared<MidiNoteOnCommand>(i % 128, 100, (i / 128) % 16)});
  const auto sounding = engine->qms_notes_on();
  // The test allows a range and not one exact limit: at least the latest 128 entries must survive,
  // and no more than 1024 may pile up.
  ASSERT_GE(sounding.size(), 128u);
  ASSERT_LE(sounding.size(), 1024u);
  EXPECT_EQ(sounding.back()->data1(), 4999 % 128);
  EXPECT_EQ(sounding.back()->as<MidiChannelVoiceCommand>()->channel(), (4999 / 128) % 16);
  // What is kept still ends by its note-off.
  const auto ofLast = std::count_if(sounding.begin(), sounding.end(), [](const auto& c) { return c->data1() == 4999 % 128; });
  engine->qms_update_notes_on({std::make_shared<MidiNoteOffCommand>(4999 % 128, 0, 0)});
  EXPECT_EQ(engine->qms_notes_on().size(), sounding.size() - ofLast);
}

class QMSMIDIEngineAllNotesOffRace : public QMSMIDIEngineTest, public testing::WithParamInterface<bool> {};

// An all-notes-off from another thread tries to land while a note-on is on its
// way (between its bookkeeping and its send); whatever order results, the note
// must not be left sounding with an empty sounding list.
TEST_P(QMSMIDIEngineAllNotesOffRace, NeverLeavesANoteSoundingThatTheListForgot) {
  const bool device = GetParam();
  const auto d = services->addDevice(keystation());
  auto engine = makeEngine();
  // Record channel 1 puts the output on wire channel 0, the same channel the note-on has, so both
  // variants look for note 60 there.
  auto info = output(1);
  auto synth = engine->qms_synth();
  std::vector<Bytes> played;
  synth->setSendHook([&](std::uint8_t s, std::uint8_t a, std::uint8_t b, std::uint32_t) {
    played.push_back({s, a, b});
    return true;
  });
  std::thread panic;
  std::atomic<bool> done{false};
  // The recorder is called in the middle of scheduling, which makes it the place to let the other
  // thread in. The joinable check starts that thread once, even if something is recorded again.
  recorder->onRecord = [&] {
    if (panic.joinable()) return;
    panic = std::thread([&] {
      if (device) engine->qms_off_all_notes_for_device(*info);
      else engine->qms_off_all_notes();
      done = true;
    });
    // Give it the chance to land here; the render thread takes what it sent.
    for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(2ms);
    synth->render(MidiCurrentTimeStamp(), 512, 44100);
  };
  const MidiCommandList on{std::make_shared<MidiNoteOnCommand>(60, 100, 0)};
  if (device) engine->qms_midi_schedule_commands_device_info(on, *info);
  else engine->qms_midi_schedule_commands_to_synth(on);
  panic.join();
  // A second render, because the other thread may have finished only after the first one, and its
  // messages would still be waiting.
  synth->render(MidiCurrentTimeStamp(), 512, 44100);

  EXPECT_TRUE(engine->qms_notes_on().empty());
  const auto messages = device ? sentMessages(d.entities[0].destinations[0].ref) : played;
  const Bytes* last = nullptr;
  for (const auto& m : messages)
    if ((m[0] & 0xE0) == 0x80 && m[1] == 60) last = &m;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ((*last)[0] & 0xF0, 0x80) << "note 60 is left sounding";
}

INSTANTIATE_TEST_SUITE_P(Outputs, QMSMIDIEngineAllNotesOffRace, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Device" : "Instrument"); });

TEST_F(QMSMIDIEngineTest, VirtualDestinationBatchesFromAnotherThreadKeepTheSoundingListWhole) {
  auto engine = makeEngine();
  std::atomic<int> batches{0};
  auto destination = MidiVirtualDestination::create("Tolvane", [&](const auto&, const MidiCommandList& commands) {
    engine->qms_midi_schedule_commands_to_synth(commands);
    ++batches;
  });
  auto device = MidiDevice::deviceWithVirtualEndpoints({destination});
  std::thread other([&] {
    for (int i = 0; i < 200; ++i)
      services->sendToVirtual("Tolvane", {{0, {0x90, static_cast<std::uint8_t>(i % 100), 100, 0x80,
                                               static_cast<std::uint8_t>(i % 100), 0}}});
  });
  for (int i = 0; i < 200; ++i) {
    // The two threads change the list at the same time, with a read in between; a list without
    // protection would lose entries or break while it is being copied.
    engine->qms_update_notes_on({std::make_shared<MidiNoteOnCommand>(120, 1, 0)});
    (void)engine->qms_notes_on();
    engine->qms_update_notes_on({std::make_shared<MidiNoteOffCommand>(120, 0, 0)});
  }
  other.join();
  EXPECT_EQ(batches, 200);
  EXPECT_TRUE(engine->qms_notes_on().empty());
  // Just the scheduled batches are recorded; the direct calls to qms_update_notes_on touch the
  // list and nothing else.
  EXPECT_EQ(recorder->recorded.size(), 200u);
}

TEST_F(QMSMIDIEngineTest, TempoReachesTheRecorderOnlyWhenAboveZero) {
  auto engine = makeEngine();
  engine->qms_midi_set_bpm(0);
  engine->qms_midi_set_bpm(-3);
  engine->qms_midi_set_bpm(96);
  // Zero and the negative tempo are dropped without a word, so the recorder sees 96 alone.
  EXPECT_EQ(recorder->tempos, (std::vector<double>{96}));
}

TEST_F(QMSMIDIEngineTest, ABatchForAGoneEngineOrDelegateIsDropped) {
  const auto d = services->addDevice(keystation());
  auto engine = makeEngine();
  // This was the last strong reference, so the engine's own hold on its delegate must be weak. The
  // batch that follows finds nobody to go to, and the list stays empty since the delegate is the
  // one to schedule it.
  delegate.reset();
  services->pushToSource(d.entities[0].sources[0].ref, {{0, {0x90, 60, 100}}});
  pump();
  EXPECT_TRUE(engine->qms_notes_on().empty());
  std::weak_ptr<QMSMIDIEngine> weak = engine;
  engine.reset();
  EXPECT_TRUE(weak.expired());
  // False means that no one takes the source's input any more: the engine's end also disconnected
  // it.
  EXPECT_FALSE(services->pushToSource(d.entities[0].sources[0].ref, {{0, {0x90, 60, 100}}}));
}

TEST(QMSMIDIEngineDescriptionTest, DisplayTexts) {
  const Bytes sysex{0xF0, 0x43, 0x05, 0x01, 0xF7};
  // The octave is the note number divided by 12, less 2: 60 gives C3, 127 gives 10 - 2 = 8 with
  // remainder 7, so G8, and 0 gives C-2. A note-off hides a velocity of 0 where a note-on shows
  // it. The SysEx length counts the bytes F0 and F7 too, and the pitch value is the raw 14-bit
  // number.
  const std::vector<std::pair<MidiCommandPtr, std::string>> cases = {
      {std::make_shared<MidiNoteOffCommand>(60, 64, 0), "Note Off C3 Vel 64"},
      {std::make_shared<MidiNoteOffCommand>(60, 0, 0), "Note Off C3"},
      {std::make_shared<MidiNoteOnCommand>(61, 0, 2), "Note On C#3 Vel 0"},
      {std::make_shared<MidiNoteOnCommand>(127, 100, 0), "Note On G8 Vel 100"},
      {std::make_shared<MidiPolyphonicKeyPressureCommand>(0, 30, 0), "Polyphonic C-2 Pressure 30"},
      {std::make_shared<MidiControlChangeCommand>(64, 127, 0), "Control Change 64 Value 127"},
      {std::make_shared<MidiProgramChangeCommand>(5, 0), "Program Change 5"},
      {std::make_shared<MidiChannelPressureCommand>(90, 0), "Channel Pressure 90"},
      {std::make_shared<MidiPitchWheelCommand>(16383, 0), "Pitch Change 16383"},
      {std::make_shared<MidiSystemExclusiveCommand>(sysex), "SysEx 5"},
      {MidiCommand::commandWithBytes(Bytes{0xF8}, 0), "System Message"},
  };
  for (const auto& [command, text] : cases) EXPECT_EQ(QMSMIDIEngine::qmi_command_description(*command), text);
}

}  // namespace
