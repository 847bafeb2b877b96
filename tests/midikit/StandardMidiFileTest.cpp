#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/midikit/MidiSequence.h"
#include "platform/midikit/StandardMidiFile.h"
#include "tests/support/TestFolders.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = MidiTrackEvent::Kind;

std::shared_ptr<MidiSequence> readFixture(const std::string& name) {
  std::string error;
  auto s = MidiSequence::sequenceWithFile(std::string(TOLVANE_FIXTURES_DIR) + "/midi/" + name, &error);
  EXPECT_TRUE(s) << error;
  return s;
}

MidiTrackEvent note(double beat, std::uint8_t channel, std::uint8_t n, std::uint8_t v, std::uint8_t release,
                    double duration) {
  MidiTrackEvent e;
  e.beat = beat;
  e.kind = Kind::Note;
  e.note = {channel, n, v, release, duration};
  return e;
}
MidiTrackEvent raw(double beat, Kind kind, Bytes bytes, std::uint8_t metaType = 0) {
  MidiTrackEvent e;
  e.beat = beat;
  e.kind = kind;
  e.bytes = std::move(bytes);
  e.metaType = metaType;
  return e;
}

TEST(StandardMidiFileTest, ReadsAFormat1FileWrittenByMido) {
  auto s = readFixture("mido_format1.mid");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tempoEvents(), (std::vector<MidiTempoEvent>{{0, 120}, {4, 60}}));
  EXPECT_DOUBLE_EQ(s->secondsForBeat(5.5), 3.5);
  EXPECT_DOUBLE_EQ(s->beatForSeconds(3.5), 5.5);
  EXPECT_EQ(s->tempoTrack().events(),
            (std::vector<MidiTrackEvent>{raw(0, Kind::Meta, Bytes{'C', 'o', 'n', 'd', 'u', 'c', 't', 'o', 'r'}, 0x03),
                                         raw(0, Kind::Meta, Bytes{3, 2, 24, 8}, 0x58)}));
  ASSERT_EQ(s->tracks().size(), 2u);
  EXPECT_EQ(s->tracks()[0]->events(),
            (std::vector<MidiTrackEvent>{raw(0, Kind::Meta, Bytes{'P', 'i', 'a', 'n', 'o'}, 0x03),
                                         raw(0, Kind::Channel, Bytes{0xC0, 5}), note(0, 0, 60, 100, 0, 1.0),
                                         note(0, 0, 64, 90, 40, 1.5), raw(1.25, Kind::Channel, Bytes{0xB0, 64, 127}),
                                         raw(1.5, Kind::Channel, Bytes{0xE0, 0, 0}),
                                         raw(2.0, Kind::SystemExclusive, Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),
                                         note(4.5, 0, 67, 80, 0, 1.0)}));
  // Two ons of one key before their offs: the first on ends first.
  EXPECT_EQ(s->tracks()[1]->events(),
            (std::vector<MidiTrackEvent>{note(0, 9, 36, 127, 0, 1.0), note(0.5, 9, 36, 127, 0, 1.0)}));
  EXPECT_DOUBLE_EQ(s->lengthInBeats(), 5.5);
}

TEST(StandardMidiFileTest, ReadsAFormat0FileWrittenByMido) {
  auto s = readFixture("mido_format0.mid");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tempoEvents(), (std::vector<MidiTempoEvent>{{0, 150}}));
  ASSERT_EQ(s->tracks().size(), 1u);
  // The note still sounding at the end of the track ends there.
  EXPECT_EQ(s->tracks()[0]->events(),
            (std::vector<MidiTrackEvent>{note(1, 2, 72, 64, 10, 1.0), raw(1.25, Kind::Channel, Bytes{0xD2, 30}),
                                         note(2, 2, 74, 50, 0, 2.0)}));
}

MidiSequence sampleSequence() {
  MidiSequence s;
  s.setOverallTempo(100);
  s.addTempoEvent(2.5, 125);  // tempos exact in microseconds per beat
  s.tempoTrack().addMetaEvent(0, 0x58, {4, 2, 24, 8});
  auto a = s.addTrack();
  a->addMetaEvent(0, 0x03, {'L', 'e', 'a', 'd'});
  a->addNote(0, {0, 60, 100, 64, 0.5});
  a->addNote(0, {0, 64, 90, 0, 2.0});
  a->addEvent(raw(0.5, Kind::Channel, Bytes{0xB0, 1, 20}));
  a->addEvent(raw(0.5, Kind::Channel, Bytes{0xB0, 1, 21}));  // running status in the file
  a->addNote(0.5, {0, 60, 1, 0, 1.0 / 480});                   // starts where the first 60 ends
  a->addEvent(raw(1, Kind::SystemExclusive, Bytes{0xF0, 0x43, 0x10, 0x4C, 0xF7}));
  a->addEvent(raw(3, Kind::Channel, Bytes{0xE1, 0x7F, 0x7F}));
  auto b = s.addTrack();
  b->addNote(1000.25, {15, 127, 127, 127, 0.25});
  return s;
}

TEST(StandardMidiFileTest, WhatWeWriteWeReadBack) {
  const MidiSequence s = sampleSequence();
  const std::string path = testsupport::makeTempFolder("smf") + "/take.midi";
  std::string error;
  ASSERT_TRUE(s.writeToFile(path, &error)) << error;
  auto back = MidiSequence::sequenceWithFile(path, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->tempoEvents(), s.tempoEvents());
  EXPECT_EQ(back->tempoTrack().events(), s.tempoTrack().events());
  ASSERT_EQ(back->tracks().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(back->tracks()[i]->events(), s.tracks()[i]->events()) << i;
}

TEST(StandardMidiFileTest, AFileTooLargeForATakeIsRefusedUnread) {
  const std::string path = testsupport::makeTempFolder("smf") + "/huge.midi";
  const MidiSequence s = sampleSequence();
  ASSERT_TRUE(s.writeToFile(path, nullptr));
  std::filesystem::resize_file(path, MidiSequence::kMaxFileBytes + 1);  // sparse: no disk used
  std::string error;
  EXPECT_FALSE(MidiSequence::sequenceWithFile(path, &error));
  EXPECT_NE(error.find("too large"), std::string::npos);
  EXPECT_FALSE(MidiSequence::sequenceWithFile(path + ".missing", &error));
}

TEST(StandardMidiFileTest, AFifoOrAFolderNamedLikeATakeIsRefusedAtOnce) {
  const std::string folder = testsupport::makeTempFolder("smf");
  const std::string fifo = folder + "/take.midi";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(MidiSequence::sequenceWithFile(fifo, &error));  // would block forever in open()
  EXPECT_NE(error.find("regular"), std::string::npos) << error;
  std::filesystem::create_directory(folder + "/folder.mid");
  EXPECT_FALSE(MidiSequence::sequenceWithFile(folder + "/folder.mid", &error));
  EXPECT_FALSE(error.empty());
}

TEST(StandardMidiFileTest, ANoteOfNoLengthIsNotHeldToTheEndOfTheTrack) {
  MidiSequence s;
  auto t = s.addTrack();
  t->addNote(1, {9, 36, 100, 0, 0});           // a tap whose off came with its on
  t->addNote(2, {9, 38, 100, 0, 0.5 / 960});  // shorter than a tick
  t->addNote(8, {9, 42, 100, 0, 1});
  std::string error;
  auto back = StandardMidiFile::read(StandardMidiFile::write(s), &error);
  ASSERT_TRUE(back) << error;
  ASSERT_EQ(back->tracks().size(), 1u);
  EXPECT_EQ(back->tracks()[0]->events(),
            (std::vector<MidiTrackEvent>{note(1, 9, 36, 100, 0, 0), note(2, 9, 38, 100, 0, 0), note(8, 9, 42, 100, 0, 1)}));
}

TEST(StandardMidiFileTest, Format0KeepsEverythingInOneTrack) {
  const MidiSequence s = sampleSequence();
  std::string error;
  auto back = StandardMidiFile::read(StandardMidiFile::write(s, 0, 96), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->tempoEvents(), s.tempoEvents());
  ASSERT_EQ(back->tracks().size(), 1u);
  std::size_t notes = 0;
  for (const auto& e : back->tracks()[0]->events()) notes += e.kind == Kind::Note;
  EXPECT_EQ(notes, 4u);
}

bool haveMido() { return std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") == 0; }

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

TEST(StandardMidiFileTest, MidoReadsWhatWeWrite) {
  if (!haveMido()) GTEST_SKIP() << "/usr/bin/python3 with mido (python3-mido) is missing";
  MidiSequence s;
  s.addTempoEvent(0, 120);
  s.addTempoEvent(4, 60);
  auto t = s.addTrack();
  t->addNote(0, {1, 60, 100, 30, 1});
  t->addNote(0.5, {1, 62, 90, 0, 4});
  t->addEvent(raw(2, Kind::Channel, Bytes{0xB1, 7, 99}));
  t->addEvent(raw(2, Kind::SystemExclusive, Bytes{0xF0, 0x7D, 0x01, 0xF7}));
  const std::string path = testsupport::makeTempFolder("mido") + "/ours.mid";
  ASSERT_TRUE(s.writeToFile(path, nullptr));
  const char* script =
      "import sys, mido\n"
      "f = mido.MidiFile(sys.argv[1])\n"
      "print('type', f.type, 'tpb', f.ticks_per_beat)\n"
      "for i, tr in enumerate(f.tracks):\n"
      "    tick = 0\n"
      "    for m in tr:\n"
      "        tick += m.time\n"
      "        if m.type in ('note_on', 'note_off'): print(i, tick, m.type, m.channel, m.note, m.velocity)\n"
      "        elif m.type == 'set_tempo': print(i, tick, 'tempo', m.tempo)\n"
      "        elif m.type == 'control_change': print(i, tick, 'cc', m.channel, m.control, m.value)\n"
      "        elif m.type == 'sysex': print(i, tick, 'sysex', *m.data)\n"
      "print('length %.3f' % f.length)\n";
  const std::string scriptPath = testsupport::makeTempFolder("mido") + "/read.py";
  testsupport::writeTextFile(scriptPath, script);
  EXPECT_EQ(run("/usr/bin/python3 '" + scriptPath + "' '" + path + "' 2>&1"),
            "type 1 tpb 480\n"
            "0 0 tempo 500000\n"
            "0 1920 tempo 1000000\n"
            "1 0 note_on 1 60 100\n"
            "1 240 note_on 1 62 90\n"
            "1 480 note_off 1 60 30\n"
            "1 960 cc 1 7 99\n"
            "1 960 sysex 125 1\n"
            "1 2160 note_off 1 62 0\n"
            "length 2.500\n");
}

struct Damaged {
  const char* name;
  Bytes bytes;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Damaged& c, std::ostream* out) { *out << c.name; }

Bytes file(Bytes track, std::uint16_t division = 96, std::uint16_t format = 1) {
  Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format), 0, 1,
             static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division), 'M', 'T', 'r', 'k'};
  const auto n = static_cast<std::uint32_t>(track.size());
  f.insert(f.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  f.insert(f.end(), track.begin(), track.end());
  return f;
}

class DamagedFiles : public testing::TestWithParam<Damaged> {};

TEST_P(DamagedFiles, GiveAnErrorAndNoSequence) {
  std::string error;
  EXPECT_EQ(StandardMidiFile::read(GetParam().bytes, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reader, DamagedFiles,
    testing::Values(Damaged{"Empty", {}}, Damaged{"NotMidi", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 0, 0, 0}},
                    Damaged{"HeaderLongerThanFile", {'M', 'T', 'h', 'd', 0x7F, 0xFF, 0xFF, 0xFF, 0, 1}},
                    Damaged{"HeaderTooShort", {'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 1}},
                    Damaged{"Format3", file({0x00, 0xFF, 0x2F, 0x00}, 96, 3)},
                    Damaged{"SmpteDivision", file({0x00, 0xFF, 0x2F, 0x00}, 0xE728)},
                    Damaged{"ZeroDivision", file({0x00, 0xFF, 0x2F, 0x00}, 0)},
                    Damaged{"NoTrack", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}},
                    Damaged{"FiveByteDelta", file({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100})},
                    Damaged{"DeltaCutShort", file({0x81})},
                    Damaged{"MetaLongerThanTrack", file({0x00, 0xFF, 0x03, 0x7F, 'a'})},
                    Damaged{"MetaLengthNeverEnds", file({0x00, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0xFF})},
                    Damaged{"SysExLongerThanTrack", file({0x00, 0xF0, 0x10, 0x01, 0xF7})},
                    Damaged{"DataWithoutStatus", file({0x00, 0x3C, 0x40})},
                    Damaged{"RealTimeInATrack", file({0x00, 0xF8})},
                    Damaged{"EventCutShort", file({0x00, 0x90, 0x3C})},
                    Damaged{"DataByteOutOfRange", file({0x00, 0x90, 0x3C, 0x80})},
                    Damaged{"TooFarFromTheStart", [] {
                              Bytes t;
                              for (int i = 0; i < 5000; ++i) t.insert(t.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
                              return file(t);
                            }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandardMidiFileTest, ALastChunkCutShortIsReadAsFarAsItGoes) {
  Bytes f = file({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  f.resize(f.size() - 4);  // the end of track and the chunk's promised length are gone
  std::string error;
  auto s = StandardMidiFile::read(f, &error);
  ASSERT_TRUE(s) << error;
  ASSERT_EQ(s->tracks().size(), 1u);
  EXPECT_EQ(s->tracks()[0]->events(), (std::vector<MidiTrackEvent>{note(0, 0, 60, 100, 0, 1.0)}));
}

}  // namespace
