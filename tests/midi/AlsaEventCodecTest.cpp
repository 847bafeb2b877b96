/*
 * Checks the translation between ALSA sequencer events and MIDI bytes. A table of cases is run in
 * both directions, for events that match exactly one message. Separate tests cover what has no
 * such match: events that expand to several controller messages or to none, and byte streams with
 * running status, interleaved clocks or an unfinished message. The small builder functions fill in
 * just the fields an event uses, leaving the others at their defaults so that whole events can be
 * compared.
 */
#include <gtest/gtest.h>

#include "platform/midi/AlsaEventCodec.h"

namespace {

using midi::alsa::SeqEvent;
using midi::alsa::SeqEventType;
using Bytes = std::vector<std::uint8_t>;

SeqEvent event(SeqEventType type, std::uint8_t channel = 0) {
  SeqEvent e;
  e.type = type;
  e.channel = channel;
  return e;
}
SeqEvent note(SeqEventType type, std::uint8_t channel, std::uint8_t n, std::uint8_t v) {
  auto e = event(type, channel);
  e.note = n;
  e.velocity = v;
  return e;
}
// Messages with a single value, such as a program change or song position, pass 0 for param and
// carry their number in value.
SeqEvent control(SeqEventType type, std::uint8_t channel, std::uint32_t param, std::int32_t value) {
  auto e = event(type, channel);
  e.param = param;
  e.value = value;
  return e;
}
// The event holds the complete message, including the F0 and F7 around it.
SeqEvent sysex(Bytes b) {
  auto e = event(SeqEventType::Sysex);
  e.sysex = std::move(b);
  return e;
}

struct Case {
  const char* name;
  SeqEvent event;
  Bytes bytes;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class AlsaEventCodecTable : public testing::TestWithParam<Case> {};

// Both directions: the event gives the bytes, and the bytes give the event back.
TEST_P(AlsaEventCodecTable, TranslatesBothWays) {
  const auto& c = GetParam();
  EXPECT_EQ(midi::alsa::bytesFromEvent(c.event), c.bytes);
  const auto events = midi::alsa::eventsFromBytes(c.bytes);
  // Stops here on a wrong count, since the next line indexes the first event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], c.event);
}

// The channel is the low half of the status byte: a note-on for channel 3 starts with 0x93. Pitch
// bend is centred on 0 in the event and on 8192 in the bytes, low seven bits first: 0 becomes
// 8192, which is 64 * 128, so 0x00 0x40, and 8191 becomes 16383, so 0x7F 0x7F. Song position 300
// is 2 * 128 + 44, giving 0x2C 0x02.
INSTANTIATE_TEST_SUITE_P(
    Events, AlsaEventCodecTable,
    testing::Values(Case{"NoteOn", note(SeqEventType::NoteOn, 3, 60, 100), {0x93, 60, 100}},
                    Case{"NoteOff", note(SeqEventType::NoteOff, 15, 127, 64), {0x8F, 127, 64}},
                    Case{"KeyPress", note(SeqEventType::KeyPress, 0, 61, 20), {0xA0, 61, 20}},
                    Case{"Controller", control(SeqEventType::Controller, 1, 7, 99), {0xB1, 7, 99}},
                    Case{"Program", control(SeqEventType::PgmChange, 2, 0, 12), {0xC2, 12}},
                    Case{"ChannelPressure", control(SeqEventType::ChanPress, 4, 0, 90), {0xD4, 90}},
                    Case{"PitchBendCentre", control(SeqEventType::PitchBend, 0, 0, 0), {0xE0, 0x00, 0x40}},
                    Case{"PitchBendLowest", control(SeqEventType::PitchBend, 5, 0, -8192), {0xE5, 0x00, 0x00}},
                    Case{"PitchBendHighest", control(SeqEventType::PitchBend, 5, 0, 8191), {0xE5, 0x7F, 0x7F}},
                    Case{"SongPosition", control(SeqEventType::SongPos, 0, 0, 300), {0xF2, 0x2C, 0x02}},
                    Case{"SongSelect", control(SeqEventType::SongSel, 0, 0, 3), {0xF3, 3}},
                    Case{"QuarterFrame", control(SeqEventType::QFrame, 0, 0, 0x21), {0xF1, 0x21}},
                    Case{"Clock", event(SeqEventType::Clock), {0xF8}},
                    Case{"Start", event(SeqEventType::Start), {0xFA}},
                    Case{"Continue", event(SeqEventType::Continue), {0xFB}},
                    Case{"Stop", event(SeqEventType::Stop), {0xFC}},
                    Case{"Sensing", event(SeqEventType::Sensing), {0xFE}},
                    Case{"Reset", event(SeqEventType::Reset), {0xFF}},
                    Case{"TuneRequest", event(SeqEventType::TuneRequest), {0xF6}},
                    Case{"SysEx", sysex({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlsaEventCodecTest, CompoundControllersBecomeTheirControllerMessages) {
  // The upper seven bits go to controller 7 and the lower seven to controller 39, which is 7 + 32.
  EXPECT_EQ(midi::alsa::bytesFromEvent(control(SeqEventType::Control14, 2, 7, (100 << 7) | 5)),
            (Bytes{0xB2, 7, 100, 0xB2, 39, 5}));
  // Controllers 101 and 100 select the parameter, then 6 and 38 carry its value. The order matters
  // because data entry applies to the parameter selected last. The value 256 splits into 2 and 0.
  EXPECT_EQ(midi::alsa::bytesFromEvent(control(SeqEventType::RegParam, 0, 0, (2 << 7) | 0)),
            (Bytes{0xB0, 101, 0, 0xB0, 100, 0, 0xB0, 6, 2, 0xB0, 38, 0}));
  // Non-registered parameters are selected through 99 and 98 instead: 136 splits into 1 and 8, and
  // the value 8192 into 64 and 0.
  EXPECT_EQ(midi::alsa::bytesFromEvent(control(SeqEventType::NonRegParam, 1, (1 << 7) | 8, 64 << 7)),
            (Bytes{0xB1, 99, 1, 0xB1, 98, 8, 0xB1, 6, 64, 0xB1, 38, 0}));
  // A note with a duration is a sequencer-queue event, never a port's MIDI.
  EXPECT_TRUE(midi::alsa::bytesFromEvent(note(SeqEventType::Note, 0, 60, 1)).empty());
}

TEST(AlsaEventCodecTest, StreamsFollowRunningStatusAndRealTimeBytes) {
  // The first clock falls between two notes and must not end the running status, so 62, 0 is read
  // as another note-on. The second falls inside the SysEx: it comes out before it, and its byte is
  // left out of the message.
  const auto events = midi::alsa::eventsFromBytes(Bytes{0x90, 60, 100, 0xF8, 62, 0, 0xF0, 0x01, 0xF8, 0x02, 0xF7, 0x80, 60});
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0], note(SeqEventType::NoteOn, 0, 60, 100));
  EXPECT_EQ(events[1], event(SeqEventType::Clock));
  // Velocity 0 stays a note-on, as it was sent, and is not turned into a note-off.
  EXPECT_EQ(events[2], note(SeqEventType::NoteOn, 0, 62, 0));
  EXPECT_EQ(events[3], event(SeqEventType::Clock));
  EXPECT_EQ(events[4], sysex({0xF0, 0x01, 0x02, 0xF7}));  // the trailing incomplete note-off is dropped
}

TEST(AlsaEventCodecTest, AnUnendedSysExPieceIsSentAsItIs) {
  // There is no F7 here, yet the three bytes are passed on and none is added.
  const auto events = midi::alsa::eventsFromBytes(Bytes{0xF0, 0x43, 0x10});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].sysex, (Bytes{0xF0, 0x43, 0x10}));
}

}  // namespace
