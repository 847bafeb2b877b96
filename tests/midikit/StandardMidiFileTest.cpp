/*
 * Checks reading and writing of Standard MIDI Files against three references: fixture files made
 * by another program, the sequence that was written, and mido reading our output. Tempo changes
 * are kept apart from the playable tracks, notes are compared as start and duration, and other
 * events as raw bytes. Two parameterised suites cover the failures: damaged input has to give an
 * error and no sequence, and a sequence that would not read back as written has to be refused
 * without touching the file on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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
  // This doesn't end the test, so callers must check the result with ASSERT_TRUE before using it.
  EXPECT_TRUE(s) << error;
  return s;
}

MidiNoteEvent note(double beat, std::uint8_t channel, std::uint8_t n, std::uint8_t v, std::uint8_t release,
                   double duration) {
  return {beat, {channel, n, v, release, duration}};
}
using Notes = std::vector<MidiNoteEvent>;

// A track's other events with their bytes, to compare whole.
struct Raw {
  double beat;
  Kind kind;
  Bytes bytes;
  std::uint8_t metaType = 0;
  bool operator==(const Raw&) const = default;
};
// GoogleTest finds this by argument lookup and uses it in failure messages, which would otherwise
// show the struct as a dump of its memory.
void PrintTo(const Raw& r, std::ostream* out) {
  *out << "{" << r.beat << " kind " << int(r.kind) << " meta " << int(r.metaType) << ":";
  for (auto b : r.bytes) *out << " " << int(b);
  *out << "}";
}
Raw raw(double beat, Kind kind, Bytes bytes, std::uint8_t metaType = 0) { return {beat, kind, std::move(bytes), metaType}; }
using Raws = std::vector<Raw>;
Raws others(const MidiTrack& t) {
  Raws out;
  for (const auto& e : t.events()) {
    // An event doesn't carry its bytes but looks them up through its track, so they are copied to
    // allow comparing events of different sequences.
    const auto b = t.bytes(e);
    out.push_back({e.beat, e.kind, Bytes(b.begin(), b.end()), e.metaType});
  }
  return out;
}
void add(MidiTrack& t, const Raw& r) { t.addEvent(r.beat, r.kind, r.bytes, r.metaType); }

// A refused write only records a failure and returns what is in out, so a test that goes on to
// read it back fails there too.
Bytes written(const MidiSequence& s, int format = 1, std::uint16_t resolution = StandardMidiFile::kDefaultResolution) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(StandardMidiFile::write(s, &out, &error, format, resolution)) << error;
  return out;
}

TEST(StandardMidiFileTest, ReadsAFormat1FileWrittenByMido) {
  auto s = readFixture("mido_format1.mid");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tempoEvents(), (std::vector<MidiTempoEvent>{{0, 120}, {4, 60}}));
  // Four beats at 120 bpm take 2 s and the remaining 1.5 beats at 60 bpm take 1.5 s, together 3.5
  // s.
  EXPECT_DOUBLE_EQ(s->secondsForBeat(5.5), 3.5);
  EXPECT_DOUBLE_EQ(s->beatForSeconds(3.5), 5.5);
  EXPECT_EQ(others(s->tempoTrack()), (Raws{raw(0, Kind::Meta, Bytes{'C', 'o', 'n', 'd', 'u', 'c', 't', 'o', 'r'}, 0x03),
                                            raw(0, Kind::Meta, Bytes{3, 2, 24, 8}, 0x58)}));
  // The first track of the file, with the tempo, its name and the time signature, has become the
  // tempo track and isn't counted here.
  ASSERT_EQ(s->tracks().size(), 2u);
  EXPECT_EQ(others(*s->tracks()[0]),
            (Raws{raw(0, Kind::Meta, Bytes{'P', 'i', 'a', 'n', 'o'}, 0x03), raw(0, Kind::Channel, Bytes{0xC0, 5}),
                  raw(1.25, Kind::Channel, Bytes{0xB0, 64, 127}), raw(1.5, Kind::Channel, Bytes{0xE0, 0, 0}),
                  raw(2.0, Kind::SystemExclusive, Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})}));
  EXPECT_EQ(s->tracks()[0]->notes(),
            (Notes{note(0, 0, 60, 100, 0, 1.0), note(0, 0, 64, 90, 40, 1.5), note(4.5, 0, 67, 80, 0, 1.0)}));
  // Two ons of one key before their offs: the first on ends first.
  EXPECT_EQ(s->tracks()[1]->notes(), (Notes{note(0, 9, 36, 127, 0, 1.0), note(0.5, 9, 36, 127, 0, 1.0)}));
  EXPECT_TRUE(s->tracks()[1]->events().empty());
  EXPECT_DOUBLE_EQ(s->lengthInBeats(), 5.5);
}

TEST(StandardMidiFileTest, ReadsAFormat0FileWrittenByMido) {
  auto s = readFixture("mido_format0.mid");
  ASSERT_TRUE(s);
  // Format 0 has one track for everything. Its tempo is moved to the tempo events, so it doesn't
  // show up among the track's other events below.
  EXPECT_EQ(s->tempoEvents(), (std::vector<MidiTempoEvent>{{0, 150}}));
  ASSERT_EQ(s->tracks().size(), 1u);
  // The note still sounding at the end of the track ends there.
  EXPECT_EQ(s->tracks()[0]->notes(), (Notes{note(1, 2, 72, 64, 10, 1.0), note(2, 2, 74, 50, 0, 2.0)}));
  EXPECT_EQ(others(*s->tracks()[0]), (Raws{raw(1.25, Kind::Channel, Bytes{0xD2, 30})}));
}

MidiSequence sampleSequence() {
  MidiSequence s;
  // A file stores microseconds per beat as a whole number: 100 bpm is 600000 and 125 bpm is
  // 480000, so both come back unchanged.
  s.setOverallTempo(100);
  s.addTempoEvent(2.5, 125);  // tempos exact in microseconds per beat
  add(s.tempoTrack(), raw(0, Kind::Meta, {4, 2, 24, 8}, 0x58));
  auto a = s.addTrack();
  add(*a, raw(0, Kind::Meta, {'L', 'e', 'a', 'd'}, 0x03));
  a->addNote(0, {0, 60, 100, 64, 0.5});
  a->addNote(0, {0, 64, 90, 0, 2.0});
  add(*a, raw(0.5, Kind::Channel, Bytes{0xB0, 1, 20}));
  add(*a, raw(0.5, Kind::Channel, Bytes{0xB0, 1, 21}));  // running status in the file
  // One tick at 480 ticks a beat, the shortest length that survives. The off of the earlier 60
  // falls on the same tick as this on and must be written before it, or the two notes would be
  // paired wrongly.
  a->addNote(0.5, {0, 60, 1, 0, 1.0 / 480});               // starts where the first 60 ends
  add(*a, raw(1, Kind::SystemExclusive, Bytes{0xF0, 0x43, 0x10, 0x4C, 0xF7}));
  add(*a, raw(3, Kind::Channel, Bytes{0xE1, 0x7F, 0x7F}));
  auto b = s.addTrack();
  // At 480 ticks a beat this start is tick 480120, which needs a delta time of three bytes.
  // Channel, key and both velocities are at their upper limits.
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
  EXPECT_EQ(others(back->tempoTrack()), others(s.tempoTrack()));
  ASSERT_EQ(back->tracks().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(others(*back->tracks()[i]), others(*s.tracks()[i])) << i;
    // Exact equality is fair here because the beats of the sample fall on whole ticks.
    EXPECT_EQ(back->tracks()[i]->notes(), s.tracks()[i]->notes()) << i;
  }
}

TEST(StandardMidiFileTest, AFileTooLargeForATakeIsRefusedUnread) {
  const std::string path = testsupport::makeTempFolder("smf") + "/huge.midi";
  const MidiSequence s = sampleSequence();
  ASSERT_TRUE(s.writeToFile(path, nullptr));
  // The file begins as a valid one, so only its size can be the reason for the refusal.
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
  // The message must name the file type as the cause, which shows that the check came before any
  // attempt to read.
  EXPECT_NE(error.find("regular"), std::string::npos) << error;
  std::filesystem::create_directory(folder + "/folder.mid");
  EXPECT_FALSE(MidiSequence::sequenceWithFile(folder + "/folder.mid", &error));
  EXPECT_FALSE(error.empty());
}

TEST(StandardMidiFileTest, ANoteOfNoLengthIsNotHeldToTheEndOfTheTrack) {
  MidiSequence s;
  auto t = s.addTrack();
  t->addNote(1, {9, 36, 100, 0, 0});           // a tap whose off came with its on
  // At 480 ticks a beat this is a quarter of a tick, so on and off land on the same tick and the
  // length comes back as 0.
  t->addNote(2, {9, 38, 100, 0, 0.5 / 960});  // shorter than a tick
  t->addNote(8, {9, 42, 100, 0, 1});
  std::string error;
  auto back = StandardMidiFile::read(written(s), &error);
  ASSERT_TRUE(back) << error;
  ASSERT_EQ(back->tracks().size(), 1u);
  // The on has to be written before its own off. The other way round, the off would match nothing
  // and the note would last until the end of the track at beat 9.
  EXPECT_EQ(back->tracks()[0]->notes(),
            (Notes{note(1, 9, 36, 100, 0, 0), note(2, 9, 38, 100, 0, 0), note(8, 9, 42, 100, 0, 1)}));
}

TEST(StandardMidiFileTest, Format0KeepsEverythingInOneTrack) {
  const MidiSequence s = sampleSequence();
  std::string error;
  // With 96 ticks a beat the note of 1/480 beat is only 0.2 of a tick and loses its length. That
  // is why the notes are only counted below, while the tempo change at 2.5 still falls on tick
  // 240.
  auto back = StandardMidiFile::read(written(s, 0, 96), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->tempoEvents(), s.tempoEvents());
  ASSERT_EQ(back->tracks().size(), 1u);
  // Three notes come from the first track and one from the second.
  EXPECT_EQ(back->tracks()[0]->notes().size(), 4u);
}

bool haveMido() { return std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") == 0; }

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  // An empty result also stands for a command that could not be started, which then fails the
  // comparison with the expected text.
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
  add(*t, raw(2, Kind::Channel, Bytes{0xB1, 7, 99}));
  add(*t, raw(2, Kind::SystemExclusive, Bytes{0xF0, 0x7D, 0x01, 0xF7}));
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
  // Ticks are beats times 480, so the off at beat 4.5 is at 2160. The length is 2 s up to beat 4
  // plus half a beat at 60 bpm, 2.5 s. Errors of the script are sent to the same output, so a
  // Python failure appears in the comparison.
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

// Wraps the given track bytes in a correct header and a correct chunk length, so a damaged case
// differs from a valid file only in the part it is meant to test.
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
  // Both halves matter: a caller gets no half-read sequence, and is told why.
  EXPECT_EQ(StandardMidiFile::read(GetParam().bytes, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

// The cases go from the header inwards to single events. 0xE728 has its top bit set, which marks a
// division in time code frames instead of ticks per beat. A delta time may take four bytes at
// most, so a fifth is an error even though its value would be small. A first event without a
// status byte has no earlier status to fall back on.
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
                              // Each round adds the largest four-byte delta, 268435455 ticks, and
                              // an empty text event. After 5000 of them the position is about
                              // 1.3e12 ticks, or 14 billion beats at 96 ticks each, although no
                              // single event is malformed.
                              for (int i = 0; i < 5000; ++i) t.insert(t.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
                              return file(t);
                            }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandardMidiFileTest, ALastChunkCutShortIsReadAsFarAsItGoes) {
  Bytes f = file({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  // The chunk still promises 12 bytes while only 8 are left. The delta of 0x60 is 96 ticks, one
  // beat at this division, so the note that did arrive whole is kept.
  f.resize(f.size() - 4);  // the end of track and the chunk's promised length are gone
  std::string error;
  auto s = StandardMidiFile::read(f, &error);
  ASSERT_TRUE(s) << error;
  ASSERT_EQ(s->tracks().size(), 1u);
  EXPECT_EQ(s->tracks()[0]->notes(), (Notes{note(0, 0, 60, 100, 0, 1.0)}));
}

struct Refusal {
  const char* name;
  std::function<void(MidiSequence&)> make;
  const char* error;  // a part of the error
};
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class WriterRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(WriterRefuses, WhatItsReaderWouldNotReadBackAsWritten) {
  MidiSequence s;
  // A valid note comes first, so that the refusal must come from what the case adds and not from
  // an empty sequence.
  s.addTrack()->addNote(0, {0, 60, 100, 0, 1});
  GetParam().make(s);
  // Filled beforehand to show that a refused write empties the buffer, leaving no old or partial
  // bytes for a caller to use by mistake.
  Bytes out = {1, 2, 3};
  std::string error;
  EXPECT_FALSE(StandardMidiFile::write(s, &out, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  // The file on disk is left alone.
  const std::string path = testsupport::makeTempFolder("smf") + "/take.midi";
  testsupport::writeTextFile(path, "before");
  // The whole sequence has to be converted before the file is opened for writing; opening it first
  // would already have cut the old take to nothing.
  EXPECT_FALSE(s.writeToFile(path, &error));
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "before");
}

// Applies the fault to a newly added track. The valid track is number 1 and the tempo track number
// 0, so errors from here name track 2.
auto second(std::function<void(MidiTrack&)> f) {
  return [f](MidiSequence& s) { f(*s.addTrack()); };
}

// Many of these would produce a readable file with another meaning. A note-on of velocity 0 is
// read as an off, an end-of-track event would cut off what follows, and a tempo given as a meta
// event would compete with the tempo events. For the track limit, 0xFFFF added tracks plus the
// first one and the tempo track make 65537, more than the 16-bit count in the header can hold.
INSTANTIATE_TEST_SUITE_P(
    Writer, WriterRefuses,
    testing::Values(
        Refusal{"ChannelAbove15", second([](MidiTrack& t) { t.addNote(1, {16, 60, 100, 0, 1}); }), "track 2: a note on a channel above 15 at beat 1"},
        Refusal{"NoteAbove127", second([](MidiTrack& t) { t.addNote(0, {0, 128, 100, 0, 1}); }), "a note value of 0x80"},
        Refusal{"VelocityAbove127", second([](MidiTrack& t) { t.addNote(0, {0, 60, 200, 0, 1}); }), "a note value of 0x80"},
        Refusal{"ReleaseAbove127", second([](MidiTrack& t) { t.addNote(0, {0, 60, 100, 128, 1}); }), "a note value of 0x80"},
        Refusal{"VelocityZero", second([](MidiTrack& t) { t.addNote(0, {0, 60, 0, 0, 1}); }), "velocity 0"},
        Refusal{"DurationNotFinite", second([](MidiTrack& t) { t.addNote(0, {0, 60, 100, 0, NAN}); }), "duration is not finite"},
        Refusal{"BeatNotFinite", second([](MidiTrack& t) { t.addNote(INFINITY, {0, 60, 100, 0, 1}); }), "not finite"},
        Refusal{"BeatNaN", second([](MidiTrack& t) { t.addEvent(NAN, Kind::Channel, Bytes{0xB0, 1, 2}); }), "not finite"},
        Refusal{"BeatBeyondTheFile", second([](MidiTrack& t) { t.addNote(1e12, {0, 60, 100, 0, 1}); }), "beyond the last beat"},
        Refusal{"NoteEndBeyondTheFile", second([](MidiTrack& t) { t.addNote(0, {0, 60, 100, 0, 1e12}); }), "beyond the last beat"},
        Refusal{"OffsetBeyondTheFile", second([](MidiTrack& t) { t.addNote(0, {0, 60, 100, 0, 1}), t.setOffset(1e12); }), "beyond the last beat"},
        Refusal{"StatusIsAData", second([](MidiTrack& t) { t.addEvent(0, Kind::Channel, Bytes{0x40, 1, 2}); }), "without a channel status"},
        Refusal{"SystemStatus", second([](MidiTrack& t) { t.addEvent(0, Kind::Channel, Bytes{0xF8}); }), "without a channel status"},
        Refusal{"NoBytes", second([](MidiTrack& t) { t.addEvent(0, Kind::Channel, Bytes{}); }), "without a channel status"},
        Refusal{"ControllerShort", second([](MidiTrack& t) { t.addEvent(0, Kind::Channel, Bytes{0xB0, 1}); }), "wrong number of data bytes"},
        Refusal{"ProgramLong", second([](MidiTrack& t) { t.addEvent(0, Kind::Channel, Bytes{0xC0, 1, 2}); }), "wrong number of data bytes"},
        Refusal{"DataByteHigh", second([](MidiTrack& t) { t.addEvent(0, Kind::Channel, Bytes{0xE0, 0, 0x80}); }), "data byte of 0x80"},
        Refusal{"SysExUnended", second([](MidiTrack& t) { t.addEvent(0, Kind::SystemExclusive, Bytes{0xF0, 1, 2}); }), "not F0 .. F7"},
        Refusal{"SysExUnstarted", second([](MidiTrack& t) { t.addEvent(0, Kind::SystemExclusive, Bytes{1, 0xF7}); }), "not F0 .. F7"},
        Refusal{"EndOfTrackMeta", second([](MidiTrack& t) { t.addMetaEvent(0, 0x2F, {}); }), "end-of-track"},
        Refusal{"TempoMeta", [](MidiSequence& s) { s.tempoTrack().addMetaEvent(0, 0x51, Bytes{7, 0xA1, 0x20}); }, "track 0: a tempo meta event"},
        Refusal{"TooManyTracks", [](MidiSequence& s) { for (int i = 0; i < 0xFFFF; ++i) s.addTrack(); }, "tracks are more than a file holds"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandardMidiFileTest, WriterSettingsItCannotWriteAreRefused) {
  const MidiSequence s = sampleSequence();
  Bytes out;
  std::string error;
  EXPECT_FALSE(StandardMidiFile::write(s, &out, &error, 2));
  EXPECT_NE(error.find("format 2"), std::string::npos);
  EXPECT_FALSE(StandardMidiFile::write(s, &out, &error, 1, 0));
  // The resolution has 15 bits, because the top bit of the header field would turn it into a time
  // code division; 0 would leave a beat without ticks.
  EXPECT_FALSE(StandardMidiFile::write(s, &out, &error, 1, 0x8000));
  EXPECT_NE(error.find("resolution"), std::string::npos);
}

TEST(StandardMidiFileTest, OffsetsAreWrittenIntoTheEventsAndEarlyBeatsAtTheStart) {
  MidiSequence s;
  auto t = s.addTrack();
  t->setOffset(2);
  t->addNote(0.5, {0, 60, 100, 0, 1});
  // With the offset this is beat -2. A file can't hold times before its start, so the event is
  // moved to 0 instead of being lost.
  t->addEvent(-4, Kind::Channel, Bytes{0xB0, 7, 100});  // before the start once offset: at 0
  std::string error;
  auto back = StandardMidiFile::read(written(s), &error);
  ASSERT_TRUE(back) << error;
  ASSERT_EQ(back->tracks().size(), 1u);
  // The offset is already part of the written times; bringing it back as well would shift the
  // notes twice.
  EXPECT_EQ(back->tracks()[0]->offset(), 0);
  EXPECT_EQ(back->tracks()[0]->notes(), (Notes{note(2.5, 0, 60, 100, 0, 1)}));
  EXPECT_EQ(others(*back->tracks()[0]), (Raws{raw(0, Kind::Channel, Bytes{0xB0, 7, 100})}));
  // The length includes the offset: 0.5 + 2 + 1 = 3.5.
  EXPECT_DOUBLE_EQ(s.lengthInBeats(), 3.5);
}

TEST(StandardMidiFileTest, ManyTracksGoIntoFormat0WholeAndTheLastFormat1FileHoldsThemAll) {
  MidiSequence s;
  // With the tempo track this makes 0xFFFF tracks, the largest number the header's 16-bit field
  // can hold. Format 0 merges them into one, so the count sets no limit there. The notes share one
  // key and follow each other directly, each ending on the beat where the next begins.
  for (int i = 0; i < 0xFFFE; ++i) s.addTrack()->addNote(i, {0, 60, 100, 0, 1});
  std::string error;
  auto back = StandardMidiFile::read(written(s), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->tracks().size(), 0xFFFEu);
  back = StandardMidiFile::read(written(s, 0), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->tracks()[0]->notes().size(), 0xFFFEu);
}

}  // namespace
