/*
 * Checks how a MIDI sequence becomes a list of notes timed in seconds from its first sounding
 * note. Most tests build the sequence in memory, convert it and compare the flattened rows and the
 * summary values; some also check the beat range that a separate scan reports. The last test goes
 * through files instead, where a background read hands its result to a callback once the main
 * queue runs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/TLTimelineNotes.h"
#include "platform/base/MainQueue.h"
#include "tests/support/TestFolders.h"

namespace {

using namespace std::chrono_literals;

struct Row {
  float start, duration;
  int note, velocity;
  // Floats compare exactly, so expected times are values binary floats hold exactly, such as 0.5
  // and 1.5.
  bool operator==(const Row&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace for a
// failed comparison to print the fields.
void PrintTo(const Row& r, std::ostream* out) {
  *out << "{" << r.start << ", " << r.duration << ", " << r.note << ", " << r.velocity << "}";
}
std::vector<Row> rows(const TLTimelineNotes& list) {
  std::vector<Row> out;
  for (std::uint64_t i = 0; i < list.count(); ++i) {
    const auto& n = list.notes()[i];
    EXPECT_EQ(n.zero[0] | n.zero[1], 0);
    out.push_back({n.start, n.duration, n.note, n.velocity});
  }
  return out;
}

TEST(TLTimelineNotesTest, ATakeWithoutSoundingNotesIsTheOneEmptyList) {
  MidiSequence s;
  EXPECT_EQ(TLTimelineNotes::tl_notesFromSequence(s), TLTimelineNotes::tl_empty());
  s.addTrack()->addNote(1, {0, 60, 0, 0, 1});
  s.addTrack()->addNote(2, {0, 62, 0x80, 0, 1});  // no velocity once its top bit is cleared
  const auto list = TLTimelineNotes::tl_notesFromSequence(s);
  EXPECT_EQ(list, TLTimelineNotes::tl_empty());
  EXPECT_EQ(list->count(), 0u);
  EXPECT_EQ(list->notes(), nullptr);
  EXPECT_EQ(list->duration(), 0);
  // The OR is 0 only when both pitches are 0.
  EXPECT_EQ(list->lowPitch() | list->highPitch(), 0);
  const auto scan = TLRecordingScanNotes(s);
  EXPECT_EQ(scan.count, 0u);
  EXPECT_EQ(scan.firstBeat, 0);
  EXPECT_EQ(scan.lastBeat, 0);
}

// At 120 beats per minute, beats 11 to 12 last 0.5 s; at 60, beats 12 to 13 last 1 s, hence the
// length of 1.5. Masking with 0x7F turns pitch 200 into 72 and velocity 0x85 into 5.
TEST(TLTimelineNotesTest, NotesOfEveryTrackInSecondsFromTheFirstSortedByStart) {
  MidiSequence s;
  s.setOverallTempo(120);
  s.addTempoEvent(12, 60);
  auto a = s.addTrack();
  auto b = s.addTrack();
  a->addNote(8, {0, 60, 100, 0, 1});    // 4 s: the first note
  a->addNote(11, {0, 64, 90, 0, 2});    // 5.5 s .. 7 s, across the tempo change
  a->addNote(14, {0, 200, 0x85, 0, -3});  // 8 s; top bits cleared; no length
  b->setOffset(2);
  b->addNote(7, {3, 40, 70, 0, 1});     // beat 9: 4.5 s, between a's notes
  const auto list = TLTimelineNotes::tl_notesFromSequence(s);
  EXPECT_EQ(rows(*list), (std::vector<Row>{{0, 0.5f, 60, 100}, {0.5f, 0.5f, 40, 70}, {1.5f, 1.5f, 64, 90}, {4, 0, 72, 5}}));
  EXPECT_DOUBLE_EQ(list->duration(), 4);
  EXPECT_EQ(list->lowPitch(), 40);
  EXPECT_EQ(list->highPitch(), 72);
  const auto scan = TLRecordingScanNotes(s);
  EXPECT_EQ(scan.count, 4u);
  EXPECT_EQ(scan.firstBeat, 8);
  // The note at beat 14 counts by its start, which lies past beat 13, where the longer note ends.
  EXPECT_EQ(scan.lastBeat, 14);
  EXPECT_DOUBLE_EQ(TLRecordingSeconds(s, 14), 8);
  EXPECT_EQ(TLRecordingSeconds(s, NAN), 0);
}

TEST(TLTimelineNotesTest, ANegativeLengthGivesNoLengthAndDoesNotExtendTheTake) {
  MidiSequence s;
  auto t = s.addTrack();
  t->addNote(0, {0, 60, 100, 0, 2});
  t->addNote(1, {0, 62, 100, 0, -5});
  const auto list = TLTimelineNotes::tl_notesFromSequence(s);
  EXPECT_EQ(rows(*list), (std::vector<Row>{{0, 1, 60, 100}, {0.5f, 0, 62, 100}}));
  EXPECT_DOUBLE_EQ(list->duration(), 1);
  // The first note ends at beat 2; adding -5 to the second note's start would give -4.
  EXPECT_EQ(TLRecordingScanNotes(s).lastBeat, 2);
}

TEST(TLTimelineNotesTest, LoadingReadsInTheBackgroundAndAnswersOnTheMainQueue) {
  const std::string folder = testsupport::makeTempFolder("timeline");
  MidiSequence s;
  s.addTrack()->addNote(4, {0, 60, 100, 0, 2});
  ASSERT_TRUE(s.writeToFile(folder + "/take.midi", nullptr));
  testsupport::writeTextFile(folder + "/empty.midi", "");
  testsupport::writeTextFile(folder + "/text.midi", "not a MIDI file");
  struct Answer {
    bool called = false, onMain = false;
    TLTimelineNotes::Ptr list;
  };
  std::map<std::string, Answer> answers;
  for (const char* name : {"take.midi", "empty.midi", "text.midi", "missing.midi"})
    TLTimelineNotes::tl_load_completion(folder + "/" + name, [&answers, name](TLTimelineNotes::Ptr list) {
      answers[name] = {true, base::MainQueue::isMainThread(), std::move(list)};
    });
  EXPECT_TRUE(answers.empty());  // nothing answers before the main queue runs
  // Each file name is its own key, so four entries mean that every load has answered, failed ones
  // included.
  ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return answers.size() == 4; }, 15s));
  for (const auto& [name, answer] : answers) {
    EXPECT_TRUE(answer.onMain) << name;
    EXPECT_EQ(answer.list != nullptr, name == "take.midi") << name;
  }
  ASSERT_TRUE(answers["take.midi"].list);
  // The note was written at beat 4 but starts at 0, as times count from the first note.
  EXPECT_EQ(rows(*answers["take.midi"].list), (std::vector<Row>{{0, 1, 60, 100}}));
}

}  // namespace
