/*
 * Pins how MIDI bytes become command objects and how those turn back into bytes. The table feeds
 * each stream piece by piece to one parser and compares the messages that come out. The later
 * tests read whole streams with commandsFromBytes, then check kinds, fields, note-off detection,
 * copying and the strict single-message reader commandWithBytes.
 */
#include <gtest/gtest.h>

#include "platform/midikit/MidiCommand.h"
#include "platform/midikit/MidiCommandParser.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Commands written back as bytes, one message per entry, for easy comparison.
std::vector<Bytes> messages(const MidiCommandList& list) {
  std::vector<Bytes> out;
  for (const auto& c : list) {
    auto b = c->bytes();
    out.emplace_back(b.begin(), b.end());
  }
  return out;
}

// Each piece is a separate parse call, so a case with several pieces checks what the parser
// remembers between calls. An empty `expected` means that nothing may come out.
struct ParseCase {
  const char* name;
  std::vector<Bytes> pieces;     // fed to one parser in turn
  std::vector<Bytes> expected;   // complete messages that come out
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class MidiCommandParserTable : public testing::TestWithParam<ParseCase> {};

TEST_P(MidiCommandParserTable, ReadsTheMessages) {
  const auto& c = GetParam();
  MidiCommandParser parser;
  MidiCommandList out;
  // The parser and the list live across all pieces, and each piece has the stamp 7, so a message
  // begun in one piece and ended in another must show 7 as well.
  for (const auto& p : c.pieces) parser.parse(p, 7, out);
  EXPECT_EQ(messages(out), c.expected);
  for (const auto& cmd : out) EXPECT_EQ(cmd->timeStamp(), 7u);
}

// A channel status stays in force for later data: 90 3C 40 3E 41 gives two note-ons. System
// exclusive and system common messages end that, so the data after them is dropped. Real-time
// bytes such as F8 come out at once, ahead of the message they interrupt, and do not disturb it.
// Any other status inside a system exclusive discards the unfinished one and starts its own
// message.
INSTANTIATE_TEST_SUITE_P(
    Streams, MidiCommandParserTable,
    testing::Values(
        ParseCase{"RunningStatus", {{0x90, 0x3C, 0x40, 0x3E, 0x41}}, {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x41}}},
        ParseCase{"RunningStatusAcrossPieces", {{0x90, 0x3C}, {0x40, 0x3E, 0x00}}, {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x00}}},
        ParseCase{"RealTimeInsideAMessage", {{0x90, 0xF8, 0x3C, 0xFE, 0x40}}, {{0xF8}, {0xFE}, {0x90, 0x3C, 0x40}}},
        ParseCase{"TwoByteMessagesRun", {{0xC2, 0x05, 0x06, 0xD1, 0x7F}}, {{0xC2, 0x05}, {0xC2, 0x06}, {0xD1, 0x7F}}},
        ParseCase{"SysEx", {{0xF0, 0x7E, 0x01, 0x06, 0x01, 0xF7}}, {{0xF0, 0x7E, 0x01, 0x06, 0x01, 0xF7}}},
        ParseCase{"SysExSplitOverPackets", {{0xF0, 0x43, 0x10}, {0x4C, 0x00}, {0x7F, 0xF7}},
                  {{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x7F, 0xF7}}},
        ParseCase{"RealTimeInsideSysEx", {{0xF0, 0x41, 0xF8, 0x10, 0xF7}}, {{0xF8}, {0xF0, 0x41, 0x10, 0xF7}}},
        ParseCase{"StatusCutsSysExShort", {{0xF0, 0x41, 0x10, 0x90, 0x3C, 0x40}}, {{0x90, 0x3C, 0x40}}},
        ParseCase{"SysExEndsRunningStatus", {{0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7, 0x3E, 0x40}},
                  {{0x90, 0x3C, 0x40}, {0xF0, 0x01, 0xF7}}},
        ParseCase{"SystemCommonEndsRunningStatus", {{0x90, 0x3C, 0x40, 0xF3, 0x01, 0x3E, 0x40}},
                  {{0x90, 0x3C, 0x40}, {0xF3, 0x01}}},
        ParseCase{"SongPositionAndTuneRequest", {{0xF2, 0x10, 0x20, 0xF6}}, {{0xF2, 0x10, 0x20}, {0xF6}}},
        ParseCase{"DataWithoutStatusIsDropped", {{0x3C, 0x40, 0x80, 0x3C, 0x00}}, {{0x80, 0x3C, 0x00}}},
        ParseCase{"UndefinedBytesCarryNothing", {{0xF4, 0x01, 0xF9, 0xFD, 0xF7, 0xB0, 0x07, 0x64}}, {{0xB0, 0x07, 0x64}}},
        ParseCase{"IncompleteMessageWaits", {{0xE0, 0x00}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MidiCommandParserTest, OverlongSysExIsDroppedWhole) {
  MidiCommandParser parser;
  MidiCommandList out;
  // The message is the limit plus 11 bytes: limit plus 10 here, the first turned into F0, and F7
  // added behind.
  Bytes big(MidiCommandParser::kMaxSystemExclusive + 10, 0x11);
  big.front() = 0xF0;
  big.push_back(0xF7);
  parser.parse(big, 0, out);
  // A single command in the list proves two things: no shortened system exclusive or stray data
  // came out, and the parser reads on normally afterwards.
  parser.parse(Bytes{0x90, 0x3C, 0x40}, 0, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->type(), MidiCommandType::NoteOn);
}

TEST(MidiCommandTest, KindsAndFieldsFollowTheStatus) {
  // One message of each kind, the channel ones on channels 3 to 9, so that a kind wrongly taken
  // from the whole status byte would show.
  const auto list = MidiCommandParser::commandsFromBytes(
      Bytes{0x83, 0x3C, 0x10, 0x94, 0x3D, 0x20, 0xA5, 0x3E, 0x30, 0xB6, 0x07, 0x64, 0xC7, 0x05, 0xD8, 0x33,
            0xE9, 0x00, 0x40, 0xF0, 0x7E, 0x05, 0xF7, 0xF8},
      0);
  // Must hold before the loop, which indexes `kinds` by position in the list.
  ASSERT_EQ(list.size(), 9u);
  const MidiCommandType kinds[] = {MidiCommandType::NoteOff,        MidiCommandType::NoteOn,
                                   MidiCommandType::PolyphonicKeyPressure, MidiCommandType::ControlChange,
                                   MidiCommandType::ProgramChange,  MidiCommandType::ChannelPressure,
                                   MidiCommandType::PitchWheel,     MidiCommandType::SystemExclusive,
                                   MidiCommandType::SystemMessage};
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->type(), kinds[i]) << i;
  EXPECT_EQ(list[0]->as<MidiNoteOffCommand>()->velocity(), 0x10);
  EXPECT_EQ(list[1]->as<MidiNoteOnCommand>()->note(), 0x3D);
  // Channels count from 0: the low four bits of 0x94 give 4.
  EXPECT_EQ(list[1]->as<MidiChannelVoiceCommand>()->channel(), 4);
  EXPECT_EQ(list[3]->as<MidiControlChangeCommand>()->controllerNumber(), 7);
  EXPECT_EQ(list[4]->as<MidiProgramChangeCommand>()->programNumber(), 5);
  // The low seven bits come first: 0x00 + (0x40 << 7) = 8192, the wheel's centre.
  EXPECT_EQ(list[6]->as<MidiPitchWheelCommand>()->value(), 8192);
  // In F0 7E 05 F7 the channel is the byte after the 0x7E id, so 5.
  EXPECT_EQ(list[7]->as<MidiSystemExclusiveCommand>()->systemExclusiveChannel(), 5);
  // `as` gives null when the command is of another kind; F8 has no channel.
  EXPECT_EQ(list[8]->as<MidiChannelVoiceCommand>(), nullptr);
}

TEST(MidiCommandTest, NoteOffIsANoteOffOrANoteOnAtVelocityZeroOnAnyChannel) {
  struct Case {
    Bytes stream;
    std::vector<bool> noteOff;  // per command read from the stream
  };
  // Statuses ending in 0 and F test the lowest and highest channel, so a comparison with 0x80 or
  // 0x90 alone would fail.
  const Case cases[] = {
      {{0x80, 0x3C, 0x00}, {true}},
      {{0x80, 0x3C, 0x40}, {true}},  // release velocity counts for nothing
      {{0x8F, 0x3C, 0x7F}, {true}},
      {{0x90, 0x3C, 0x00}, {true}},
      {{0x9F, 0x3C, 0x00}, {true}},
      {{0x90, 0x3C, 0x01}, {false}},
      {{0x9F, 0x3C, 0x7F}, {false}},
      // Running status: the same note struck, then ended by velocity 0.
      {{0x95, 0x3C, 0x40, 0x3C, 0x00, 0x3E, 0x00}, {false, true, true}},
      {{0x85, 0x3C, 0x40, 0x3E, 0x00}, {true, true}},
      // Neither a key's pressure at 0 nor the all-notes-off controller ends one note.
      {{0xA0, 0x3C, 0x00}, {false}},
      {{0xB0, 0x7B, 0x00}, {false}},
      {{0xD0, 0x00}, {false}},
      {{0xF0, 0x00, 0xF7}, {false}},
      {{0xFC}, {false}},
  };
  for (const auto& c : cases) {
    const auto list = MidiCommandParser::commandsFromBytes(c.stream, 0);
    // Also guards the loop below, which reads noteOff at the index of each command.
    ASSERT_EQ(list.size(), c.noteOff.size()) << testing::PrintToString(c.stream);
    for (std::size_t i = 0; i < list.size(); ++i)
      EXPECT_EQ(list[i]->isNoteOff(), c.noteOff[i]) << testing::PrintToString(c.stream) << " command " << i;
  }
}

TEST(MidiCommandTest, BytesRoundTripThroughCommands) {
  // Each message has its own status byte. A command gives its full bytes, so a stream with running
  // status would come back longer than it went in.
  const Bytes stream{0x90, 0x3C, 0x40, 0xB0, 0x40, 0x7F, 0xF0, 0x01, 0x02, 0xF7, 0xE3, 0x7F, 0x7F, 0xC0, 0x00, 0xFA};
  EXPECT_EQ(MidiCommand::bytesForCommands(MidiCommandParser::commandsFromBytes(stream, 0)), stream);
}

TEST(MidiCommandTest, CopyIsIndependentAndKeepsItsKind) {
  // Note 60, velocity 100, channel 0, time stamp 5.
  auto on = std::make_shared<MidiNoteOnCommand>(60, 100, 0, 5);
  auto copy = on->copy();
  ASSERT_NE(copy->as<MidiNoteOnCommand>(), nullptr);
  copy->as<MidiNoteOnCommand>()->setNote(136);  // only seven bits are kept
  copy->as<MidiChannelVoiceCommand>()->setChannel(9);
  copy->setTimeStamp(6);
  // 136 is 0x88, and without its top bit 0x08 remains.
  EXPECT_EQ(copy->as<MidiNoteOnCommand>()->note(), 8);
  EXPECT_EQ(copy->statusByte(), 0x99);
  EXPECT_EQ(on->note(), 60);
  EXPECT_EQ(on->statusByte(), 0x90);
  EXPECT_EQ(on->timeStamp(), 5u);
}

TEST(MidiCommandTest, CommandWithBytesRefusesWhatIsNotOneMessage) {
  // In order: nothing, data without status, too short, one byte too many, a data byte above 0x7F,
  // a system exclusive without its end, one with a status byte inside, an end byte alone, and a
  // song position lacking its second byte.
  const std::vector<Bytes> bad = {{}, {0x3C}, {0x90, 0x3C}, {0x90, 0x3C, 0x40, 0x00}, {0x90, 0x3C, 0x80},
                                  {0xF0, 0x01}, {0xF0, 0x81, 0xF7}, {0xF7}, {0xF2, 0x01}};
  for (const auto& b : bad) EXPECT_EQ(MidiCommand::commandWithBytes(b, 0), nullptr);
  // A system exclusive with no content is still one complete message, the shortest there is.
  EXPECT_NE(MidiCommand::commandWithBytes(Bytes{0xF0, 0xF7}, 0), nullptr);
}

}  // namespace
