/*
 * Checks how the audio manager routes MIDI: which input is accepted, how it is altered, and
 * whether it ends at the instrument, an external device or nowhere. A table of rows drives one
 * parameterised test, which sets up the project and preferences, sends a batch by the entry point
 * for its source, then compares events, sent packets, recordings and sounding notes. Further tests
 * cover effects that take MIDI, chord naming and endpoint look-up. Set-up comes before the batch
 * in each case, because the counts compared afterwards are measured from that moment.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/QMSPreference.h"
#include "engine/QMSAudioUnitComponent.h"
#include "platform/base/HostClock.h"
#include "platform/units/BuiltInComponents.h"
#include "platform/midikit/MidiCommandParser.h"
#include "tests/engine/QMSAudioManagerTestSupport.h"

namespace {

using namespace coordtest;
using Bytes = std::vector<std::uint8_t>;

// Copies the bytes out of the command objects, so that a batch can be compared by value with the
// literals in the table.
std::vector<Bytes> bytesOf(const MidiCommandList& commands) {
  std::vector<Bytes> out;
  for (const auto& c : commands) out.emplace_back(c->bytes().begin(), c->bytes().end());
  return out;
}

// Each command gets time stamp 0, which lets the routing test tell a stamp set on the way from one
// that was there at the start.
MidiCommandList commandsOf(const std::vector<Bytes>& messages) {
  MidiCommandList out;
  for (const auto& m : messages) out.push_back(MidiCommand::commandWithBytes(m, 0));
  return out;
}

// kOtherSource selects the Synth's source while device batches still come from the Keystation, so
// the two differ.
enum Selection { kNone, kAny, kKeystation, kOtherSource };
// kSourceDevice makes the Keystation both the sender of device batches and the output.
enum Output { kInstrument, kSynthDevice, kSourceDevice };
enum Dest { kNowhere, kToInstrument, kToDevice };

struct Row {
  const char* name;
  Selection selection;
  int channel;  // the project's input channel, 0 all
  int mode;     // input mode: 0 any, 1 on-screen keyboard, 2 computer keyboard, 3 MIDI
  // Compared with the QMS_SOURCE_ constants and also picks the entry point: in the rows 1 is the
  // on-screen keyboard, 2 the computer keyboard, 3 a MIDI device, 4 the virtual port and 5
  // playback of a take.
  std::int64_t kind;
  // Velocity 0 keeps the velocity as played, any other value in the rows replaces it. Transpose
  // counts octaves, so 1 moves note 60 to 72.
  int velocity = 0, transpose = 0;
  bool virtualMidi = true;
  Output output = kInstrument;
  std::vector<Bytes> in;
  std::vector<Bytes> announced;  // the input event's commands; empty: no event
  // True in the rows where the batch goes to an external device; playing the instrument raises no
  // output event.
  bool outputEvent = false;
  // Separate from announced, because a batch can be announced as input and still play nowhere, as
  // when the output is the source device.
  Dest dest = kNowhere;
};

const Bytes on60{0x90, 60, 100}, off60{0x80, 60, 0};

// Values follow the field order of Row, so a new field in the middle would shift each row.
// Transposed notes wrap within 0 to 127: 120 + 24 = 144 becomes 16, and 10 - 24 = -14 becomes 114.
// With input channel 3 the low half of the status byte must be 2 or 0, so 0x92 and 0x90 pass and
// 0x95 does not; system exclusive has no channel and passes.
const Row kRows[] = {
    {"any device plays", kAny, 0, 0, 3, 0, 0, true, kInstrument, {on60}, {on60}, false, kToInstrument},
    {"selection none drops device input", kNone, 0, 0, 3, 0, 0, true, kInstrument, {on60}, {}, false, kNowhere},
    {"selection none still plays the virtual port", kNone, 0, 0, 4, 0, 0, true, kInstrument, {on60}, {on60}, false,
     kToInstrument},
    {"virtual port off", kAny, 0, 0, 4, 0, 0, false, kInstrument, {on60}, {}, false, kNowhere},
    {"the selected source plays", kKeystation, 0, 0, 3, 0, 0, true, kInstrument, {on60}, {on60}, false,
     kToInstrument},
    {"another source than the selected one is dropped", kOtherSource, 0, 0, 3, 0, 0, true, kInstrument, {on60}, {},
     false, kNowhere},
    {"channel 3 keeps channel numbers 2 and 0 and system exclusive", kAny, 3, 0, 3, 0, 0, true, kInstrument,
     {{0x92, 60, 90}, {0x95, 61, 90}, {0x90, 62, 90}, {0xF0, 0x7D, 0x01, 0xF7}},
     {{0x92, 60, 90}, {0x90, 62, 90}, {0xF0, 0x7D, 0x01, 0xF7}}, false, kToInstrument},
    {"channel 3 with only channel number 5 sends nothing", kAny, 3, 0, 3, 0, 0, true, kInstrument,
     {{0x95, 61, 90}}, {}, false, kNowhere},
    {"a clock-only batch is dropped", kAny, 0, 0, 3, 0, 0, true, kInstrument, {{0xF8}, {0xFE}}, {}, false, kNowhere},
    {"clock within a batch is dropped", kAny, 0, 0, 3, 0, 0, true, kInstrument, {{0xF8}, on60}, {on60}, false,
     kToInstrument},
    {"velocity 0 note-on becomes a note-off", kAny, 0, 0, 3, 0, 0, true, kInstrument, {{0x93, 60, 0}},
     {{0x83, 60, 0}}, false, kToInstrument},
    {"fixed velocity on note-ons and note-offs", kAny, 0, 0, 3, 100, 0, true, kInstrument,
     {{0x90, 60, 30}, {0x80, 60, 0}}, {{0x90, 60, 100}, {0x80, 60, 100}}, false, kToInstrument},
    {"transpose one octave up, the note-off too", kAny, 0, 0, 1, 0, 1, true, kInstrument, {on60, off60},
     {{0x90, 72, 100}, {0x80, 72, 0}}, false, kToInstrument},
    {"transpose up wraps at 128", kAny, 0, 0, 2, 0, 2, true, kInstrument, {{0x90, 120, 50}}, {{0x90, 16, 50}},
     false, kToInstrument},
    {"transpose down wraps below 0", kAny, 0, 0, 2, 0, -2, true, kInstrument, {{0x90, 10, 50}}, {{0x90, 114, 50}},
     false, kToInstrument},
    {"on-screen mode refuses the computer keyboard's note-on", kAny, 0, 1, 2, 0, 0, true, kInstrument, {on60}, {},
     false, kNowhere},
    {"on-screen mode lets the computer keyboard's note-off end its note", kAny, 0, 1, 2, 0, 0, true, kInstrument,
     {off60}, {off60}, false, kToInstrument},
    {"on-screen mode refuses devices", kAny, 0, 1, 3, 0, 0, true, kInstrument, {on60}, {}, false, kNowhere},
    {"on-screen mode plays the on-screen keyboard", kAny, 0, 1, 1, 0, 0, true, kInstrument, {on60}, {on60}, false,
     kToInstrument},
    {"MIDI mode refuses the on-screen keyboard", kAny, 0, 3, 1, 0, 0, true, kInstrument, {on60}, {}, false,
     kNowhere},
    {"the external output gets the batch", kAny, 0, 0, 3, 0, 0, true, kSynthDevice, {on60}, {on60}, true,
     kToDevice},
    {"an output equal to the source device plays nowhere", kAny, 0, 0, 3, 0, 0, true, kSourceDevice, {on60}, {on60},
     false, kNowhere},
    {"playback bypasses mapping and permission", kAny, 0, 1, 5, 100, 1, true, kInstrument, {{0x90, 60, 30}},
     {{0x90, 60, 30}}, false, kToInstrument},
    {"playback to the external output", kAny, 0, 0, 5, 0, 0, true, kSynthDevice, {on60}, {on60}, true, kToDevice},
};

// GoogleTest finds this by argument-dependent look-up, so it must stay in Row's namespace; a
// failure then prints the row's name instead of its raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class QMSAudioManagerRoutingTest : public CoordinatorFixture, public ::testing::WithParamInterface<Row> {};

TEST_P(QMSAudioManagerRoutingTest, EventsAndDestinationFollowTheProjectThePreferencesAndTheSource) {
  const Row& row = GetParam();
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  auto keystation = device("Keystation"), synth = device("Synth");
  ASSERT_TRUE(keystation && synth);
  auto& project = *doc->project;

  std::shared_ptr<QMSMIDIDeviceInfo> selection;
  switch (row.selection) {
    case kNone: selection = QMSMIDIDeviceInfo::QMSMIDIDeviceNone(); break;
    case kAny: selection = QMSMIDIDeviceInfo::QMSMIDIDeviceAny(); break;
    case kKeystation:
    case kOtherSource:
      selection = std::make_shared<QMSMIDIDeviceInfo>();
      selection->qms_set_midi_source((row.selection == kKeystation ? keystation : synth)->sources().at(0));
      break;
  }
  project.qms_set_midi_device_input_info(selection);
  project.qms_set_midi_channel_input(row.channel);
  project.qms_set_interface_device(row.mode);
  if (row.output != kInstrument) {
    auto record = std::make_shared<QMSMIDIDeviceInfo>();
    record->qms_set_midi_device(row.output == kSynthDevice ? synth : keystation);
    // Channels count from 1 here but from 0 in the status byte, so channel 2 goes out as 0x91 for
    // a note-on.
    record->setQms_midi_channel(2);
    auto slot = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
    slot->setQms_audio_midi_device(record);
    project.qms_set_instrument(slot);
  }
  auto* preferences = QMSLogic::shared().qms_preference();
  preferences->wrl_set_key_obj(PREF_NOTE_VELOCITY, row.velocity);
  preferences->wrl_set_key_obj(PREF_NOTE_TRANSPOSE, row.transpose);
  preferences->wrl_set_key_obj(PREF_VIRTUAL_MIDI, row.virtualMidi);
  // The changes above have their own effects, such as notes turned off by a new transposition.
  // They are let through before the baselines are taken, so that what is counted later comes from
  // the batch.
  settle();

  EventLog events;
  events.listen(doc->center, {p_midi_scheduled_input_command, p_midi_scheduled_output_command});
  // A baseline rather than zero, so the check holds whatever was recorded earlier.
  const std::size_t recordedBefore = recorder->count();
  midiServices->clearSent();
  const auto in = commandsOf(row.in);
  switch (row.kind) {
    case QMS_SOURCE_MIDI_DEVICE:
      manager->qmp_manager_midi_global_input_source_commands(keystation, keystation->sources().at(0), in);
      break;
    case QMS_SOURCE_VIRTUAL_DESTINATION: {
      // Another program plays the port; its handler runs on that thread.
      midi::PacketList packets;
      for (const auto& m : row.in) packets.push_back({0, m});
      bool delivered = false;
      // The lambda writes a local variable by reference; the join makes the result visible and
      // keeps that variable alive until the thread is done.
      std::thread sender([&] { delivered = midiServices->sendToVirtual("Tolvane", packets); });
      sender.join();
      ASSERT_TRUE(delivered);
      break;
    }
    case QMS_SOURCE_TAKE_PLAYBACK: manager->qms_manager_midi_playback_commands(in); break;
    // Takes the two keyboards, kinds 1 and 2, which share one entry point and differ in the source
    // passed along.
    default: manager->qms_manager_midi_send_direct_commands_source(in, row.kind);
  }

  if (row.announced.empty()) {
    EXPECT_TRUE(events.inputs.empty());
  } else {
    // Asserted rather than expected, because the lines below index the first event. One batch
    // gives one event, however many commands it holds.
    ASSERT_EQ(events.inputs.size(), 1u);
    EXPECT_EQ(events.inputs[0].qms_generic_device_type, row.kind);
    EXPECT_EQ(bytesOf(events.inputs[0].commands), row.announced);
    // Commands went in with time 0, so a nonzero stamp shows that the manager set it. Playback is
    // left out of this check.
    if (row.kind != QMS_SOURCE_TAKE_PLAYBACK) {
      for (const auto& c : events.inputs[0].commands) EXPECT_NE(c->timeStamp(), 0u) << "every command is stamped";
    }
  }
  EXPECT_EQ(events.outputs.size(), row.outputEvent ? 1u : 0u);

  // What reached the devices, re-channelled to the record's channel 2.
  std::vector<Bytes> sent;
  // The Keystation is read as well as the Synth, so a batch echoed back to its own source would
  // show up here and fail the row.
  for (const auto& d : {synth, keystation})
    for (const auto& packet : midiServices->sentTo(d->destinations().at(0)->reference()))
      for (const auto& c : MidiCommandParser::commandsFromBytes(packet.bytes, 0))
        sent.emplace_back(c->bytes().begin(), c->bytes().end());
  // The expected packets are the announced commands, after mapping, with a new channel: 0x90
  // becomes (0x90 & 0xF0) | 1 = 0x91. Status bytes from 0xF0 up carry no channel and stay as they
  // are.
  std::vector<Bytes> rechannelled = row.announced;
  for (auto& m : rechannelled)
    if (m[0] < 0xF0) m[0] = static_cast<std::uint8_t>((m[0] & 0xF0) | 1);
  EXPECT_EQ(sent, row.dest == kToDevice ? rechannelled : std::vector<Bytes>{});

  // Everything played is recorded, but playback.
  const bool recorded = row.dest != kNowhere && row.kind != QMS_SOURCE_TAKE_PLAYBACK;
  // A batch counts as one entry even with several commands, and what is stored is the mapped form,
  // not the input.
  ASSERT_EQ(recorder->count(), recordedBefore + (recorded ? 1 : 0));
  if (recorded) {
    EXPECT_EQ(bytesOf(recorder->recorded.back()), row.announced);
  }
  // What goes to the instrument is what sounds.
  if (row.dest == kToInstrument && row.announced.size() == 1 && (row.announced[0][0] & 0xF0) == 0x90) {
    // Limited to rows that announce a single note-on, since a note-off leaves nothing to find. The
    // note is compared after mapping: for input 120 raised two octaves, 16 must be sounding.
    const auto sounding = manager->qms_notes_on();
    ASSERT_FALSE(sounding.empty());
    EXPECT_EQ(sounding.back()->data1(), row.announced.front()[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, QMSAudioManagerRoutingTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them unique, so spaces and punctuation are dropped.
                           // Two rows that differ only in punctuation would collide.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// A music effect that passes audio through and keeps the MIDI its render gets.
class MidiProbe : public units::AudioUnit {
 public:
  MidiProbe() : AudioUnit({units::kTypeMusicEffect, units::fourCC("prob"), units::fourCC("test")}, "Probe") {}
  // Static because the factory creates the instances and the test holds no pointer to them; atomic
  // so that rendering and checking may happen on different threads.
  static inline std::atomic<int> received{0};
  static inline std::atomic<std::uint32_t> last{0};

 protected:
  std::int32_t render(const units::RenderContext& c, const units::FrameMidiEvent* events, std::uint32_t count) override {
    // Copies input to output so that the chain still carries sound, and writes silence when the
    // input has no channels.
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch)
      for (std::uint32_t i = 0; i < c.frames; ++i)
        c.output.channels[ch][i] = c.inputs[0].channelCount ? c.inputs[0].channels[ch][i] : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      // Packs the three bytes into one number, status highest: 0x95, 62, 44 gives 0x953E2C. It is
      // stored before the count rises, so a reader who sees the new count finds this event or a
      // later one.
      last = std::uint32_t(events[i].status) << 16 | std::uint32_t(events[i].data1) << 8 | events[i].data2;
      ++received;
    }
    return 0;
  }
};

TEST_F(CoordinatorFixture, EffectsThatTakeMidiGetTheRawBytesAtRenderAndNothingWhenTheChannelFilterEmptiesTheBatch) {
  auto component = std::make_shared<units::FunctionComponent>(
      MidiProbe().description(), "Probe", "Test",
      [](std::int32_t*, std::string*) -> std::unique_ptr<units::AudioUnit> { return std::make_unique<MidiProbe>(); });
  // Registered before the document is bound, so the component is known by the time the graph is
  // built.
  units::ComponentRegistry::shared().add(component);
  // Counted from here: a run that repeats the tests in one process keeps the last run's.
  MidiProbe::received = 0;
  MidiProbe::last = 0;
  auto doc = document("Song");
  auto slot = std::make_shared<QMSAudioNodeInfo>();
  slot->setQms_audio_node(std::make_shared<QMSAudioNode>(std::make_shared<QMSAudioUnitComponent>(component)));
  // This is a copy of the list; the project sees the new slot only once the list is set back.
  auto effects = doc->project->qms_effects();
  effects.at(0) = slot;
  doc->project->qms_project_info()->setQms_effects(effects);
  doc->project->qms_set_midi_channel_input(3);
  ASSERT_TRUE(bind(doc));
  ASSERT_EQ(manager->qms_route()->midi_effects.size(), 1u);
  auto* output = audioServices->outputs().back();
  // The probe sees MIDI only inside render, so without these periods a count of 0 would prove
  // nothing.
  auto renderSome = [&] {
    for (int i = 0; i < 4; ++i) output->renderPeriod(base::hostTimeNow());
  };
  renderSome();
  // Only channel number 5: the channel filter leaves nothing, so the effect gets nothing.
  manager->qmp_manager_midi_global_input_source_commands(device("Keystation"), device("Keystation")->sources().at(0),
                                                          commandsOf({{0x95, 61, 90}}));
  renderSome();
  EXPECT_EQ(MidiProbe::received.load(), 0);
  // From the receive thread: the effect gets the bytes as they came, before
  // mapping (the transposition does not reach it) and whatever the channel.
  QMSLogic::shared().qms_preference()->wrl_set_key_obj(PREF_NOTE_TRANSPOSE, 1);
  // The second message is on channel number 5, which the project's input channel 3 would filter
  // out for the instrument. The probe must still count both, with note 62 rather than 74.
  std::thread sender([&] { midiServices->sendToVirtual("Tolvane", {{0, {0x92, 60, 33}}, {0, {0x95, 62, 44}}}); });
  sender.join();
  renderSome();
  EXPECT_EQ(MidiProbe::received.load(), 2);
  EXPECT_EQ(MidiProbe::last.load(), 0x953E2Cu);
  // The chain without it: its queue is no longer fed.
  {
    // The braces limit the helper's life to the swap of the effect, so it is gone before the route
    // is read.
    RenderWhile rendering(output);
    doc->project->qms_set_effect_position(std::make_shared<QMSAudioNodeInfo>(), 0);
    settle();
  }
  EXPECT_TRUE(manager->qms_route()->midi_effects.empty());
}

TEST_F(CoordinatorFixture, TheSoundingNotesNameTheirChordWithTwoOrMore) {
  auto doc = document("Song");
  ASSERT_TRUE(bind(doc));
  EXPECT_EQ(manager->qms_current_chord(), nullptr);
  manager->qms_manager_midi_send_direct_commands_source(commandsOf({{0x90, 60, 90}}), QMS_SOURCE_ON_SCREEN_KEYBOARD);
  EXPECT_EQ(manager->qms_notes_on().size(), 1u);
  EXPECT_EQ(manager->qms_current_chord(), nullptr);
  // Together with the held 60 these give C, E and G, hence the name "C". The earlier note must
  // still be sounding for that.
  manager->qms_manager_midi_send_direct_commands_source(commandsOf({{0x90, 64, 90}, {0x90, 67, 90}}),
                                                        QMS_SOURCE_ON_SCREEN_KEYBOARD);
  auto chord = manager->qms_current_chord();
  ASSERT_TRUE(chord);
  EXPECT_EQ(chord->qms_chord_name(), "C");
  // All notes off: nothing sounds, and the global center hears of it.
  manager->qms_manager_midi_off_all_notes();
  // Waits for the notification, which may arrive after the call returns, before the list of notes
  // is read.
  ASSERT_TRUE(pumpUntil([&] { return global.count(p_midi_scheduled_all_note_off) == 1; }));
  EXPECT_TRUE(manager->qms_notes_on().empty());
}

TEST_F(CoordinatorFixture, EndpointListsAndLookUpByIdentity) {
  const auto outputs = manager->qms_manager_avaible_midi_device_output();
  const auto inputs = manager->qms_manager_avaible_midi_device_input();
  ASSERT_EQ(outputs.size(), 2u);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(outputs[0]->displayName(), "Keystation Out");
  EXPECT_EQ(inputs[1]->displayName(), "Synth In");
  const auto guid = QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*inputs[1]);
  // The flag decides whether the look-up succeeds: the same identity gives the Synth's input with
  // true and null with false, so callers must handle null.
  EXPECT_EQ(manager->qms_midi_endpoint_for_guid_input(guid, true), inputs[1]);
  EXPECT_EQ(manager->qms_midi_endpoint_for_guid_input(guid, false), nullptr);
  // Projects rebind through the same look-up.
  EXPECT_EQ(manager->qms_project_services()->qms_midi_endpoint_for_guid_input(guid, true), inputs[1]);
}

}  // namespace
