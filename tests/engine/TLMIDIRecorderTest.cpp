#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "engine/TLMIDIRecorder.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/midikit/MidiTime.h"
#include "platform/midikit/StandardMidiFile.h"
#include "tests/support/TestFolders.h"

namespace {

namespace fs = std::filesystem;

// Time that moves only when the test says so; due timers run on the way, each
// at its own time.
class VirtualClock final : public TLMIDIRecorderClock {
 public:
  std::uint64_t now() override { return now_.load(); }
  Handle every(double seconds, double, std::function<void()> task) override { return add(seconds, true, task); }
  Handle after(double seconds, std::function<void()> task) override { return add(seconds, false, task); }

  void advance(double seconds) {
    const std::uint64_t target = now_ + MidiTimeStampsPerInterval(seconds);
    for (;;) {
      std::shared_ptr<Timer> next;
      for (const auto& weak : timers_)
        if (auto t = weak.lock(); t && t->due <= target && (!next || t->due < next->due)) next = t;
      if (!next) break;
      now_ = next->due;
      if (next->repeat) next->due += next->period;
      else next->due = UINT64_MAX;
      auto task = next->task;
      task();
    }
    now_ = target;
  }

 private:
  struct Timer {
    std::uint64_t due, period;
    bool repeat;
    std::function<void()> task;
  };
  Handle add(double seconds, bool repeat, std::function<void()> task) {
    const std::uint64_t period = MidiTimeStampsPerInterval(seconds);
    auto t = std::make_shared<Timer>(Timer{now_ + period, period, repeat, std::move(task)});
    timers_.push_back(t);
    return t;
  }
  // Far from 0, so stamps before the start stay positive.
  std::atomic<std::uint64_t> now_{MidiTimeStampsPerInterval(1000)};
  std::vector<std::weak_ptr<Timer>> timers_;
};

struct Note {
  int note, velocity;
  double start, end;  // seconds
};

std::string describe(const std::vector<Note>& notes) {
  std::ostringstream out;
  for (const auto& n : notes) out << n.note << "/" << n.velocity << " " << n.start << "-" << n.end << "\n";
  return out.str();
}

// Equal notes, in order, with times within a millisecond.
void expectNotes(const std::vector<Note>& actual, const std::vector<Note>& expected) {
  ASSERT_EQ(actual.size(), expected.size()) << describe(actual);
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].note, expected[i].note) << i;
    EXPECT_EQ(actual[i].velocity, expected[i].velocity) << i;
    EXPECT_NEAR(actual[i].start, expected[i].start, 0.001) << i << "\n" << describe(actual);
    EXPECT_NEAR(actual[i].end, expected[i].end, 0.001) << i << "\n" << describe(actual);
  }
}

std::vector<Note> notesOf(const MidiSequence& sequence) {
  std::vector<Note> notes;
  for (const auto& track : sequence.tracks())
    for (const auto& e : track->notes())
      notes.push_back({e.note.note, e.note.velocity, sequence.secondsForBeat(e.beat),
                       sequence.secondsForBeat(e.beat + e.note.duration)});
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
  return notes;
}

class TLMIDIRecorderTest : public testing::Test {
 protected:
  void SetUp() override {
    observer = base::NotificationCenter::defaultCenter().addObserver(
        TLMIDIRecorderNotesDidChange, nullptr, [this](const base::Notification& n) {
          if (std::any_cast<TLMIDIRecorder*>(n.object) == recorder.get()) notices.push_back(elapsed());
        });
  }
  void TearDown() override { base::NotificationCenter::defaultCenter().removeObserver(observer); }

  void start() {
    recorder->tl_start_with_file(file);
    started = clock->now();
  }
  double elapsed() const { return MidiSecondsBetweenTimeStamps(started, clock->now()); }
  // Moves the clock to `seconds` after the start.
  void at(double seconds) { clock->advance(seconds - elapsed()); }
  std::uint64_t stampAt(double seconds) const { return started + MidiTimeStampsPerInterval(seconds); }
  void on(int note, int velocity = 100) { recorder->tl_record({std::make_shared<MidiNoteOnCommand>(note, velocity, 0, clock->now())}); }
  void off(int note) { recorder->tl_record({std::make_shared<MidiNoteOffCommand>(note, 0, 0, clock->now())}); }
  std::vector<Note> recorded() const { return notesOf(*recorder->tl_sequence()); }
  std::vector<MidiTempoEvent> tempos() const { return recorder->tl_sequence()->tempoEvents(); }
  // The take as it is on disk, once the writes asked for are done.
  std::shared_ptr<MidiSequence> onDisk() {
    recorder->tl_wait_until_saved();
    std::string error;
    auto s = MidiSequence::sequenceWithFile(recorder->tl_current_file(), &error);
    EXPECT_TRUE(s) << error;
    return s;
  }
  static ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<TLMIDIRecorder> recorder = std::make_shared<TLMIDIRecorder>(clock);
  std::string folder = testsupport::makeTempFolder("Tolvane");
  std::string file = folder + "/session_7.midi";
  std::uint64_t started = 0;
  std::vector<double> notices;
  base::NotificationCenter::Token observer = 0;
};

TEST_F(TLMIDIRecorderTest, TheFirstNoteLandsAtItsTimeOrJustAfterThePauseThatCameFirst) {
  struct Case {
    double playedAt;
    double expectedStart;
  };
  // Before the first tick it keeps its time; a minute later the run has paused
  // and the note lands 2 ms after beat 0.
  for (const Case c : {Case{5, 5}, Case{60, 0.002}}) {
    SCOPED_TRACE(c.playedAt);
    clock = std::make_shared<VirtualClock>();
    recorder = std::make_shared<TLMIDIRecorder>(clock);
    start();
    at(c.playedAt);
    on(60, 90);
    at(c.playedAt + 0.5);
    off(60);
    expectNotes(recorded(), {{60, 90, c.expectedStart, c.expectedStart + 0.5}});
    const auto& events = recorder->tl_sequence()->tracks()[0]->notes();
    ASSERT_FALSE(events.empty());
    EXPECT_NEAR(events[0].beat, c.expectedStart * 120 / 60, 1e-6);
  }
}

TEST_F(TLMIDIRecorderTest, ALongSilenceWithAPauseShrinksToTenSecondsAtTheTakesTempo) {
  for (double bpm : {120.0, 90.0}) {
    SCOPED_TRACE(bpm);
    clock = std::make_shared<VirtualClock>();
    recorder = std::make_shared<TLMIDIRecorder>(clock);
    recorder->tl_set_tempo(bpm);  // before the start: the take's tempo
    start();
    at(1);
    on(64);
    at(1.5);
    off(64);
    at(25);  // ticks at 10 s (input seen) and 20 s (none): paused
    EXPECT_FALSE(recorder->tl_is_recording());
    at(31.5);  // 30 s after the note-off
    on(67, 80);
    at(32);
    off(67);
    expectNotes(recorded(), {{64, 100, 1, 1.5}, {67, 80, 11.502, 12.002}});
    EXPECT_EQ(tempos(), (std::vector<MidiTempoEvent>{{0, bpm}}));
  }
}

TEST_F(TLMIDIRecorderTest, NotesHeldAcrossATempoChangeOrALongRestKeepTheirLength) {
  start();
  at(1);
  on(60);
  at(3);
  recorder->tl_set_tempo(60);  // while recording, held note 60
  at(3.5);
  on(62);
  at(5);
  off(60);
  // Held on its own through several save periods: no pause cuts it.
  at(50);
  EXPECT_TRUE(recorder->tl_is_recording());
  off(62);
  expectNotes(recorded(), {{60, 100, 1, 5}, {62, 100, 3.5, 50}});
  // The tempo change is at the beat where it happened: 3 s at 120.
  EXPECT_EQ(tempos(), (std::vector<MidiTempoEvent>{{0, 120}, {6, 60}}));
  // Released, the run pauses again.
  at(75);
  EXPECT_FALSE(recorder->tl_is_recording());
}

TEST_F(TLMIDIRecorderTest, ATempoBeforeAnythingWasPlayedReplacesTheOnlyTempoAfterwardsItAddsOne) {
  start();
  at(2);
  recorder->tl_set_tempo(100);
  EXPECT_EQ(tempos(), (std::vector<MidiTempoEvent>{{0, 100}}));
  const auto noticesAsked = recorder->tl_revision();
  recorder->tl_set_tempo(100);  // the same again: nothing
  recorder->tl_set_tempo(0);
  recorder->tl_set_tempo(-5);
  EXPECT_EQ(recorder->tl_revision(), noticesAsked);
  EXPECT_EQ(tempos().size(), 1u);

  // The run restarted at the change: a note 1 s later is at beat 1 x 100 / 60.
  at(3);
  on(60);
  at(3.6);
  off(60);
  ASSERT_EQ(recorded().size(), 1u);
  EXPECT_NEAR(recorded()[0].start, 1.0, 1e-6);
  // Recording: at the current beat.
  at(4.2);
  recorder->tl_set_tempo(150);
  const double change = 2.2 * 100 / 60;
  EXPECT_NEAR(tempos().back().beat, change, 1e-6);
  at(5);
  on(62);
  at(5.5);
  off(62);
  // Paused: at the take's end.
  at(40);
  ASSERT_FALSE(recorder->tl_is_recording());
  recorder->tl_set_tempo(75);
  ASSERT_EQ(tempos().size(), 3u);
  EXPECT_NEAR(tempos().back().beat, change + 1.3 * 150 / 60, 1e-6);
  EXPECT_EQ(tempos().back().bpm, 75);

  // A change with nothing played after it: a later change and the run after
  // the next pause come after it, so the tempo map times every note at the
  // tempo it was played at.
  at(41);
  on(64);
  at(41.5);
  off(64);
  at(43);
  recorder->tl_set_tempo(90);
  const double trailing = tempos().back().beat;
  at(70);
  ASSERT_FALSE(recorder->tl_is_recording());
  recorder->tl_set_tempo(80);
  EXPECT_GE(tempos().back().beat, trailing);
  EXPECT_EQ(recorder->tl_sequence()->tempoAtBeat(1e6), 80);
  at(75);
  on(65);
  at(76);
  off(65);
  const auto last = recorded().back();
  EXPECT_EQ(last.note, 65);
  EXPECT_NEAR(last.end - last.start, 1.0, 1e-6);
}

TEST_F(TLMIDIRecorderTest, NoFileIsWrittenBeforeTheFirstCommandNorAgainWhileNothingChanges) {
  on(50);  // before the start: dropped
  start();
  at(35);
  recorder->tl_save();
  recorder->tl_wait_until_saved();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(recorder->tl_sequence()->tracks()[0]->notes().empty());

  on(60);
  at(35.5);
  off(60);
  at(40);  // the tick writes it
  ASSERT_TRUE(onDisk());
  const ino_t first = inodeOf(file);
  at(60);  // ticks with nothing new: not rewritten
  recorder->tl_wait_until_saved();
  EXPECT_EQ(inodeOf(file), first);
  on(62);
  at(60.3);
  off(62);
  at(70);
  auto take = onDisk();
  EXPECT_NE(inodeOf(file), first);
  EXPECT_EQ(notesOf(*take).size(), 2u);
  // Every write was a rename of a hidden file; none is left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"session_7.midi"});
}

TEST_F(TLMIDIRecorderTest, ABurstOfNoteOffsGivesOneNotice250MsAfterTheFirst) {
  start();
  at(1);
  for (int n = 0; n < 20; ++n) on(40 + n);
  at(1.1);
  for (int n = 0; n < 20; ++n) {
    off(40 + n);
    clock->advance(0.005);
  }
  at(1.349);
  EXPECT_TRUE(notices.empty());
  at(2);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NEAR(notices[0], 1.35, 1e-6);
  // Note-ons alone change no note of the take: no notice.
  on(70);
  at(3);
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(TLMIDIRecorderTest, TheViewsNoteListHoldsCompletedNotesAndIsRebuiltOnlyAfterAChange) {
  EXPECT_EQ(recorder->tl_notes(), TLTimelineNotes::tl_empty());
  start();
  at(1);
  on(60, 90);
  at(2);
  on(64, 80);
  off(60);
  const auto list = recorder->tl_notes();
  ASSERT_EQ(list->count(), 1u);  // 64 is still held
  EXPECT_EQ(list->notes()[0].note, 60);
  EXPECT_EQ(list->notes()[0].velocity, 90);
  EXPECT_NEAR(list->notes()[0].duration, 1.0, 1e-6);
  EXPECT_EQ(recorder->tl_notes(), list);
  at(3);
  off(64);
  EXPECT_NE(recorder->tl_notes(), list);
  EXPECT_EQ(recorder->tl_notes()->count(), 2u);
}

TEST_F(TLMIDIRecorderTest, UnstampedAndEarlyCommandsAreTimedWhereTheyReachTheTake) {
  start();
  // Stamped before the run's start: 1 ms after it.
  recorder->tl_record({std::make_shared<MidiNoteOnCommand>(64, 100, 0, started - MidiTimeStampsPerInterval(5))});
  at(0.5);
  off(64);
  at(4);
  recorder->tl_record({std::make_shared<MidiNoteOnCommand>(60, 100, 0, 0)});  // no stamp: now
  at(4.25);
  recorder->tl_record({std::make_shared<MidiNoteOffCommand>(60, 0, 0, 0)});
  expectNotes(recorded(), {{64, 100, 0.001, 0.5}, {60, 100, 4, 4.25}});
}

TEST_F(TLMIDIRecorderTest, BatchesFromOtherThreadsAreRecordedInTheOrderTheyCame) {
  start();
  at(1);
  // The note-on arrives on a receive thread, its note-off right after on the
  // main thread: the note is whole.
  std::thread receive([this] { on(60); });
  receive.join();
  at(1.5);
  off(60);
  expectNotes(recorded(), {{60, 100, 1, 1.5}});
  // And a batch handed in off the main thread reaches the take through the main queue.
  at(3);
  std::thread later([this] {
    recorder->tl_record({std::make_shared<MidiNoteOnCommand>(72, 64, 0, stampAt(2)),
                         std::make_shared<MidiNoteOffCommand>(72, 0, 0, stampAt(2.5))});
  });
  later.join();
  EXPECT_EQ(recorded().size(), 1u);
  base::MainQueue::shared().runPending();
  expectNotes(recorded(), {{60, 100, 1, 1.5}, {72, 64, 2, 2.5}});
}

TEST_F(TLMIDIRecorderTest, StartingAgainWithAnotherFileChangesNothing) {
  start();
  recorder->tl_start_with_file(folder + "/other.midi");
  EXPECT_EQ(recorder->tl_current_file(), file);
  on(60);
  at(1);
  off(60);
  recorder->tl_finish();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folder + "/other.midi"));
}

TEST_F(TLMIDIRecorderTest, ATakeNeverReplacesAnOlderOneOfTheSameName) {
  // The launch counter was reset: an older take has this launch's name.
  testsupport::writeTextFile(file, "older take");
  start();
  EXPECT_EQ(recorder->tl_current_file(), folder + "/session_7 (2).midi");
  on(60);
  at(1);
  off(60);
  recorder->tl_finish();
  EXPECT_EQ(testsupport::readTextFile(file), "older take");
  EXPECT_EQ(notesOf(*onDisk()).size(), 1u);

  // Two instances that both found "session_8.midi" free: each gets a file of its own.
  auto secondClock = std::make_shared<VirtualClock>();
  auto first = std::make_shared<TLMIDIRecorder>(clock);
  auto second = std::make_shared<TLMIDIRecorder>(secondClock);
  first->tl_start_with_file(folder + "/session_8.midi");
  second->tl_start_with_file(folder + "/session_8.midi");
  first->tl_record({std::make_shared<MidiNoteOnCommand>(60, 100, 0, clock->now())});
  second->tl_record({std::make_shared<MidiNoteOnCommand>(70, 100, 0, secondClock->now())});
  clock->advance(1);
  secondClock->advance(1);
  first->tl_finish();
  second->tl_finish();
  EXPECT_NE(first->tl_current_file(), second->tl_current_file());
  for (const auto& [take, note] : {std::pair{first, 60}, std::pair{second, 70}}) {
    auto s = MidiSequence::sequenceWithFile(take->tl_current_file(), nullptr);
    ASSERT_TRUE(s) << take->tl_current_file();
    ASSERT_EQ(notesOf(*s).size(), 1u);
    EXPECT_EQ(notesOf(*s)[0].note, note);
  }
}

TEST_F(TLMIDIRecorderTest, AFailedWriteIsTriedAgainAtTheNextTickAndFinishingKeepsHeldNotes) {
  // The recordings folder is in the way of a file: writes fail.
  fs::remove_all(folder);
  testsupport::writeTextFile(folder, "not a folder");
  start();
  at(0.5);
  on(60);
  at(1);
  off(60);
  at(10);
  recorder->tl_wait_until_saved();
  EXPECT_FALSE(fs::is_regular_file(file));
  // The folder is back: the next tick writes the take though nothing changed.
  fs::remove(folder);
  fs::create_directory(folder);
  at(20);
  EXPECT_EQ(notesOf(*onDisk()).size(), 1u);

  // At the end of the run a held note ends where the run ends, on disk (after
  // the pause, 10 s after the last note).
  at(21);
  on(67, 70);
  at(23.5);
  recorder->tl_finish();
  std::string error;
  auto take = MidiSequence::sequenceWithFile(file, &error);
  ASSERT_TRUE(take) << error;
  expectNotes(notesOf(*take), {{60, 100, 0.5, 1}, {67, 70, 11.002, 13.502}});
}

// The user hears of a take that cannot be saved when a save first fails, not
// at every retry, and again when it fails anew after it could be saved.
TEST_F(TLMIDIRecorderTest, AFailedSaveIsToldOnceWhenItFirstFailsAndAgainAfterASaveSucceeded) {
  std::vector<std::string> told;
  const auto token = base::NotificationCenter::defaultCenter().addObserver(
      TLMIDIRecorderSaveDidFail, nullptr, [&](const base::Notification& n) {
        if (std::any_cast<TLMIDIRecorder*>(n.object) == recorder.get())
          told.push_back(recorder->tl_save_failure());
      });
  const auto settle = [&] {
    recorder->tl_wait_until_saved();
    base::MainQueue::shared().runPending();
  };
  // The music folder cannot hold the recordings folder: a file is in its place.
  const std::string music = folder + "/Music";
  testsupport::writeTextFile(music, "not a folder");
  file = music + "/Tolvane/session_7.midi";
  start();
  at(0.5);
  on(60);
  at(1);
  off(60);
  EXPECT_EQ(recorder->tl_save_failure(), "");
  at(10.5);
  settle();
  ASSERT_EQ(told.size(), 1u);
  // In the user's words: the take's name, the folder it goes in, and why.
  EXPECT_EQ(told[0], "Tolvane cannot write \u201csession_7.midi\u201d in the folder \u201c" + music +
                         "/Tolvane\u201d: Not a directory.");
  // Retried at every tick (each half a second after it is due, where rounding
  // cannot hold it back), told no more.
  at(20.5);
  on(62);
  off(62);
  at(30.5);
  settle();
  EXPECT_EQ(told.size(), 1u);
  EXPECT_NE(recorder->tl_save_failure(), "");
  // Nothing of it is on the disk: at the end, all of it would be lost.
  EXPECT_FALSE(recorder->tl_saved_once());

  // The folder is back: the take is saved, and a later failure is told again.
  fs::remove(music);
  at(40.5);
  settle();
  EXPECT_EQ(recorder->tl_save_failure(), "");
  EXPECT_EQ(notesOf(*onDisk()).size(), 2u);
  fs::remove_all(music);
  testsupport::writeTextFile(music, "not a folder");
  on(64);
  off(64);
  at(50.5);
  settle();
  EXPECT_EQ(told.size(), 2u);
  // The end of the run cannot save it either: the caller reads why, and
  // that what came before the last save is on the disk.
  recorder->tl_finish();
  EXPECT_NE(recorder->tl_save_failure(), "");
  EXPECT_TRUE(recorder->tl_saved_once());
  base::NotificationCenter::defaultCenter().removeObserver(token);
}

// What was played, read back from the take by our reader and by mido.
class TLMIDIRecorderReadBackTest : public TLMIDIRecorderTest {
 protected:
  // A phrase with a chord, soft and loud notes, a pause and two tempo changes.
  std::vector<Note> play() {
    struct Event {
      double at;
      int note, velocity;  // velocity 0: note-off
      double tempo = 0;    // a tempo change instead
    };
    const std::vector<Event> events{
        {0.5, 60, 100}, {0.5, 64, 90},  {0.5, 67, 80}, {1.25, 60, 0},   {1.25, 64, 0},
        {1.3, 67, 0},   {2.0, 72, 1},   {2.123, 72, 0}, {3.0, 48, 127},
        {3.9, 0, 0, 93},  // while note 48 is held
        {4.777, 48, 0},
        {40, 55, 33},  // after a pause: 10 s after 4.777 in the take
        {40.5, 0, 0, 140}, {41, 55, 0},
    };
    start();
    for (const auto& e : events) {
      at(e.at);
      if (e.tempo > 0) recorder->tl_set_tempo(e.tempo);
      else if (e.velocity > 0) on(e.note, e.velocity);
      else off(e.note);
    }
    recorder->tl_save();
    return {{60, 100, 0.5, 1.25}, {64, 90, 0.5, 1.25}, {67, 80, 0.5, 1.3}, {72, 1, 2.0, 2.123},
            {48, 127, 3.0, 4.777}, {55, 33, 14.779, 15.779}};
  }
  static std::vector<Note> sorted(std::vector<Note> notes) {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b) { return a.start != b.start ? a.start < b.start : a.note < b.note; });
    return notes;
  }
};

TEST_F(TLMIDIRecorderReadBackTest, OurReaderReadsBackWhatWasPlayed) {
  const auto expected = play();
  auto take = onDisk();
  ASSERT_TRUE(take);
  expectNotes(sorted(notesOf(*take)), sorted(expected));
  EXPECT_EQ(take->tempoEvents().size(), 3u);
}

// The file after each save holds exactly the bytes of the take as it stood at
// that save: notes held across saves (stored before notes stored earlier),
// tempo changes while playing and while paused, saves asked for faster than
// the disk writes them, and the end of the run.
TEST_F(TLMIDIRecorderTest, EverySaveWritesTheWholeTakeAsItStoodThen) {
  auto expectFileIsTheTake = [&](const char* when) {
    recorder->tl_wait_until_saved();
    std::vector<std::uint8_t> expected;
    std::string error;
    ASSERT_TRUE(StandardMidiFile::write(*recorder->tl_sequence(), &expected, &error, 1, TLMIDIRecorder::kResolution))
        << error;
    std::ifstream in(recorder->tl_current_file(), std::ios::binary);
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, expected) << when;
  };
  start();
  at(0.5);
  on(48, 90);  // held until 12 s, across a save
  at(1);
  on(60);
  at(1.5);
  off(60);
  recorder->tl_save();
  expectFileIsTheTake("a first note");
  at(2);
  on(62);
  at(2.2);
  off(62);
  recorder->tl_save();  // not waited for: folded into the next
  at(3);
  recorder->tl_set_tempo(90);
  on(64);
  at(3.3);
  off(64);
  recorder->tl_save();
  expectFileIsTheTake("a tempo change while the first note is held");
  at(12);
  off(48);  // placed before 62 and 64
  at(13);
  on(67);
  at(13.5);
  off(67);
  recorder->tl_save();
  expectFileIsTheTake("the held note released");
  at(45);  // the ticks pause the run
  ASSERT_FALSE(recorder->tl_is_recording());
  recorder->tl_set_tempo(140);
  recorder->tl_save();
  expectFileIsTheTake("a tempo change while paused");
  on(72, 40);
  at(46);
  off(72);
  on(74);  // still held at the end of the run
  at(47);
  recorder->tl_finish();
  expectFileIsTheTake("the end of the run");
  EXPECT_EQ(recorder->tl_sequence()->tracks()[0]->notes().size(), 7u);
}

bool haveMido() { return std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") == 0; }

TEST_F(TLMIDIRecorderReadBackTest, MidoReadsBackWhatWasPlayed) {
  if (!haveMido()) GTEST_SKIP() << "/usr/bin/python3 with mido (python3-mido) is missing: scripts/setup.sh installs it";
  const auto expected = play();
  recorder->tl_wait_until_saved();
  // mido's own tempo map gives every message's time in seconds.
  const char* script =
      "import sys, mido\n"
      "t, held = 0.0, {}\n"
      "for m in mido.MidiFile(sys.argv[1]):\n"
      "    t += m.time\n"
      "    if m.type == 'note_on' and m.velocity > 0:\n"
      "        held.setdefault((m.channel, m.note), []).append((t, m.velocity))\n"
      "    elif m.type in ('note_on', 'note_off'):\n"
      "        s, v = held[(m.channel, m.note)].pop(0)\n"
      "        print(m.note, v, '%.6f' % s, '%.6f' % t)\n";
  const std::string scriptPath = testsupport::makeTempFolder("mido") + "/notes.py";
  testsupport::writeTextFile(scriptPath, script);
  FILE* pipe = ::popen(("/usr/bin/python3 '" + scriptPath + "' '" + recorder->tl_current_file() + "' 2>&1").c_str(), "r");
  ASSERT_TRUE(pipe);
  std::vector<Note> read;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    Note n{};
    ASSERT_EQ(std::sscanf(line, "%d %d %lf %lf", &n.note, &n.velocity, &n.start, &n.end), 4) << line;
    read.push_back(n);
  }
  EXPECT_EQ(::pclose(pipe), 0);
  expectNotes(sorted(read), sorted(expected));
}

}  // namespace
