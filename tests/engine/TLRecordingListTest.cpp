/*
 * Drives a TLRecordingList against real files in a temporary folder and checks what it lists, in
 * what order, how often it scans and reads, and when it reports a change. The fixture's tests
 * write takes, often pin their modification times, and reload, which runs the main queue until the
 * scan's result has been delivered. They then compare the list with the scan and read counters and
 * with the change calls and log lines the fixture collects. The later tests need no folder: they
 * check time strings, list signatures, titles and locale tags directly. The last two of them set
 * environment variables of the whole process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/TLRecordingList.h"
#include "engine/TLUserLocale.h"
#include "platform/base/MainQueue.h"
#include "platform/midikit/MidiSequence.h"
#include "tests/support/TestFolders.h"
#include "wrenlow/WRLLog.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Positions and lengths are in beats, so the tempo given to writeTake decides the seconds.
struct Note {
  double beat, duration;
  std::uint8_t pitch = 60, velocity = 100;
};

// A take of the given notes at the tempo.
void writeTake(const std::string& path, const std::vector<Note>& notes, double bpm = 120) {
  MidiSequence sequence;
  sequence.setOverallTempo(bpm);
  auto track = sequence.addTrack();
  for (const auto& n : notes) track->addNote(n.beat, {0, n.pitch, n.velocity, 64, n.duration});
  std::string error;
  // ASSERT_TRUE returns from this helper only: after a failed write the test is marked as failed,
  // but its body goes on.
  ASSERT_TRUE(sequence.writeToFile(path, &error)) << error;
}

// Sets a file's modification time to `seconds` after the epoch.
void setModified(const std::string& path, std::int64_t seconds, long nanos = 0) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
std::vector<std::string> names(const std::vector<TLRecording>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.name);
  return out;
}

// The list is built from folder, and members are initialised in the order they are declared, so
// folder must stay ahead of list.
struct TakesFixture : ::testing::Test {
  std::string folder = testsupport::makeTempFolder("takes");
  std::unique_ptr<TLRecordingList> list = std::make_unique<TLRecordingList>(folder);
  int changes = 0;
  std::vector<std::string> logged;

  void SetUp() override {
    list->setTl_changed([this](const std::vector<TLRecording>&) { ++changes; });
    WRLLog::shared().setLineObserver([this](int level, const std::string& line) {
      if (level == 2) logged.push_back(line);
    });
  }
  // The log is shared by the whole process and the observer holds this fixture's address, so it
  // must be removed before the fixture is destroyed.
  void TearDown() override { WRLLog::shared().setLineObserver(nullptr); }

  std::string path(const std::string& name) const { return folder + "/" + name; }
  // Reloads and waits until the scan's result is delivered.
  void reload() {
    list->tl_reload();
    // The time limit turns a result that never arrives into a failure instead of a hang.
    ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return !list->reloadPending(); }, 10s));
  }
  int loggedAbout(const std::string& name) const {
    int n = 0;
    // Adds one for a matching line, even if the name occurs in it more than once.
    for (const auto& line : logged) n += line.find(name) != std::string::npos;
    return n;
  }
};

TEST_F(TakesFixture, ListsOnlyRegularVisibleTakeFilesWithSoundingNotes) {
  writeTake(path("upper.MID"), {{0, 1}, {2, 2}});        // 4 beats at 120: 2 s
  writeTake(path("slow.midi"), {{2, 1}, {4, 2}}, 60);     // from beat 2 to 6 at 60: 4 s
  writeTake(path("karaoke.kar"), {{0, 1}});
  writeTake(path(".hidden.mid"), {{0, 1}});
  // The right extension is not enough: a directory must be left out too.
  fs::create_directory(path("x.midi"));
  testsupport::writeTextFile(path("empty.mid"), "");
  writeTake(path("silent.mid"), {});
  // A header of format 7, which no reader knows.
  testsupport::writeTextFile(path("broken.mid"), std::string("MThd\0\0\0\6\0\7\0\1\1\xe0MTrk\0\0\0\0", 22));
  // The target is a good take that is listed under its own name; the link to it must not add a
  // second entry.
  fs::create_symlink(path("upper.MID"), path("link.mid"));
  ASSERT_EQ(::mkfifo(path("pipe.mid").c_str(), 0600), 0);  // must not hang the scan
  // Dates 100 s apart fix the expected order: upper.MID is the newer and comes first.
  setModified(path("upper.MID"), 1'700'000'100);
  setModified(path("slow.midi"), 1'700'000'000);

  reload();
  const auto& takes = list->recordings();
  ASSERT_EQ(names(takes), (std::vector<std::string>{"upper.MID", "slow.midi"}));
  EXPECT_EQ(takes[0].notes, 2u);
  EXPECT_NEAR(takes[0].duration, 2.0, 1e-9);
  EXPECT_NEAR(takes[1].duration, 4.0, 1e-9);
  EXPECT_EQ(takes[0].url, path("upper.MID"));
  EXPECT_EQ(takes[0].size, fs::file_size(path("upper.MID")));
  EXPECT_EQ(takes[0].date, takes[0].modified);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(takes[0].date), 1'700'000'100);
  EXPECT_FALSE(takes[0].current);
  EXPECT_EQ(changes, 1);
  // The damaged file is named in the log; the empty one is passed over quietly.
  EXPECT_EQ(loggedAbout("recording broken.mid not readable: "), 1);
  EXPECT_EQ(loggedAbout("empty.mid"), 0);
  EXPECT_EQ(list->tl_recording_named("slow.midi")->duration, takes[1].duration);
  EXPECT_FALSE(list->tl_recording_named("silent.mid"));
  EXPECT_FALSE(list->tl_recording_named(""));
}

TEST_F(TakesFixture, NewestFirstThenNamesInDescendingNaturalOrder) {
  for (const char* name : {"session_9.midi", "session_10.midi", "session_100.midi", "Session_2.mid", "newest.mid"})
    writeTake(path(name), {{0, 1}});
  // These four share their date to the nanosecond, so only the name can order them.
  for (const char* name : {"session_9.midi", "session_10.midi", "session_100.midi", "Session_2.mid"})
    setModified(path(name), 1'700'000'000, 5);
  // Compared in whole seconds, this file would tie with the others and, by descending name, come
  // last instead of first.
  setModified(path("newest.mid"), 1'700'000'000, 6);  // a nanosecond later
  reload();
  // Digits count as numbers: 100, 10, 9, 2. Compared character by character, session_9 would come
  // ahead of session_100.
  EXPECT_EQ(names(list->recordings()), (std::vector<std::string>{"newest.mid", "session_100.midi", "session_10.midi",
                                                                 "session_9.midi", "Session_2.mid"}));
}

TEST_F(TakesFixture, ReloadsAskedForDuringAScanGiveExactlyOneMoreScan) {
  writeTake(path("a.mid"), {{0, 1}});
  list->tl_reload();
  // The result is delivered on the main queue, which this test is not running
  // yet: the scan counts as under way.
  for (int i = 0; i < 3; ++i) list->tl_reload();
  ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return list->scanCount() == 2 && !list->reloadPending(); }, 10s));
  // One scan for the first request and one for the three made meanwhile, which are merged.
  EXPECT_EQ(list->scanCount(), 2u);
  EXPECT_EQ(changes, 1);  // the second scan found the same list
  // With no scan under way, a request starts a new one, even though no file has changed.
  reload();
  EXPECT_EQ(list->scanCount(), 3u);
}

TEST_F(TakesFixture, AFileOfTheSameSizeAndDateIsNotReadAgain) {
  writeTake(path("a.mid"), {{0, 1}});
  writeTake(path("b.mid"), {{0, 1}});
  setModified(path("a.mid"), 1'700'000'000);
  reload();
  EXPECT_EQ(list->readCount(), 2u);
  // Rewritten with other notes of the same size, and the date put back.
  writeTake(path("a.mid"), {{0, 1, 61}, });
  // Guards the premise of the test: with another size, reading the file again would be right.
  ASSERT_EQ(fs::file_size(path("a.mid")), list->tl_recording_named("a.mid")->size);
  setModified(path("a.mid"), 1'700'000'000);
  reload();
  reload();
  // Still one read for each of the two files: the cache goes by size and date, so the changed
  // pitch goes unnoticed.
  EXPECT_EQ(list->readCount(), 2u);
  // A new date is read.
  writeTake(path("a.mid"), {{0, 1}, {1, 3}});
  reload();
  // Only a.mid was read again; b.mid still comes from the cache.
  EXPECT_EQ(list->readCount(), 3u);
  EXPECT_EQ(list->tl_recording_named("a.mid")->notes, 2u);
  // One change for the first list and one for the new note count; the reloads between them found
  // the same list.
  EXPECT_EQ(changes, 2);
}

TEST_F(TakesFixture, AnUnreadableFileIsLoggedOncePerSizeAndDate) {
  const std::string junk = "MThd this is no take";
  testsupport::writeTextFile(path("junk.mid"), junk);
  setModified(path("junk.mid"), 1'700'000'000);
  for (int i = 0; i < 3; ++i) reload();
  EXPECT_EQ(loggedAbout("junk.mid"), 1);
  // A failed read is remembered like a good one, so the second and third scans do not open the
  // file again.
  EXPECT_EQ(list->readCount(), 1u);
  // Changed (the same size, another date): read and logged once more.
  setModified(path("junk.mid"), 1'700'000'001);
  reload();
  reload();
  EXPECT_EQ(loggedAbout("junk.mid"), 2);
  // Made into a take, it is listed.
  writeTake(path("junk.mid"), {{0, 1}});
  reload();
  ASSERT_EQ(names(list->recordings()), std::vector<std::string>{"junk.mid"});
  // Damaged again: it keeps the entry it had, logged once.
  testsupport::writeTextFile(path("junk.mid"), junk);
  reload();
  reload();
  EXPECT_EQ(names(list->recordings()), std::vector<std::string>{"junk.mid"});
  EXPECT_EQ(loggedAbout("junk.mid"), 3);
  // Far larger than any take: refused unread, logged once.
  {
    std::FILE* big = std::fopen(path("huge.mid").c_str(), "w");
    ASSERT_TRUE(big);
    // Extends the file to one byte over the limit without writing that much data.
    ASSERT_EQ(::ftruncate(::fileno(big), static_cast<off_t>(MidiSequence::kMaxFileBytes + 1)), 0);
    std::fclose(big);
  }
  const auto reads = list->readCount();
  reload();
  reload();
  EXPECT_EQ(loggedAbout("huge.mid"), 1);
  // An unchanged count shows that the file was refused by its size, before a read was counted.
  EXPECT_EQ(list->readCount(), reads);
}

TEST_F(TakesFixture, TheCurrentMarkFollowsTheCurrentFileName) {
  writeTake(path("one.mid"), {{0, 1}});
  writeTake(path("two.mid"), {{0, 1}});
  list->setCurrentFileName("two.mid");
  reload();
  EXPECT_TRUE(list->tl_recording_named("two.mid")->current);
  EXPECT_FALSE(list->tl_recording_named("one.mid")->current);
  reload();
  EXPECT_EQ(changes, 1);  // nothing changed
  // The mark is part of what is compared, so moving it counts as a change although no file was
  // touched.
  list->setCurrentFileName("one.mid");
  reload();
  EXPECT_TRUE(list->tl_recording_named("one.mid")->current);
  EXPECT_FALSE(list->tl_recording_named("two.mid")->current);
  EXPECT_EQ(changes, 2);
}

TEST_F(TakesFixture, AMissingFolderEmptiesTheListAndKeepsWhatWasRead) {
  writeTake(path("a.mid"), {{0, 1}});
  reload();
  ASSERT_EQ(list->recordings().size(), 1u);
  // Renaming the folder leaves the size and date of the file in it alone, so its cache entry still
  // matches once the folder is back.
  fs::rename(folder, folder + ".away");
  reload();
  EXPECT_TRUE(list->recordings().empty());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(loggedAbout("recordings folder " + folder + ": "), 1);
  fs::rename(folder + ".away", folder);
  reload();
  EXPECT_EQ(list->recordings().size(), 1u);
  EXPECT_EQ(list->readCount(), 1u);  // from the cache
  EXPECT_EQ(changes, 3);
}

TEST_F(TakesFixture, ALetGoListDropsTheResultOfItsScan) {
  for (int i = 0; i < 20; ++i) writeTake(path("take " + std::to_string(i) + ".mid"), {{0, 1}});
  list->tl_reload();
  // The change callback holds the fixture's address, not the list's; a delivery that still called
  // it would show up in changes.
  list.reset();  // waits for the scan; its delivery finds no list
  base::MainQueue::shared().runPending();
  EXPECT_EQ(changes, 0);
}

TEST(TakesTextTest, TimeStrings) {
  // Seconds are rounded to the nearest whole before they are split: 599.5 becomes 600, so 10:00,
  // and 3599.5 becomes 3600, which brings in the hours. Negative values and NaN give 0:00. Huge
  // values are capped at 1e15 s, which is 277777777777 h, 46 min and 40 s.
  const std::pair<double, const char*> cases[] = {
      {-3, "0:00"},         {0, "0:00"},       {0.49, "0:00"},       {64.6, "1:05"},
      {599.5, "10:00"},     {3599.4, "59:59"}, {3599.5, "1:00:00"},  {36000 + 61, "10:01:01"},
      {std::nan(""), "0:00"}, {1e300, "277777777777:46:40"},
  };
  for (auto [seconds, text] : cases) EXPECT_EQ(TLRecordingList::tl_time_string(seconds), text) << seconds;
}

// The owner is told exactly when the signatures differ: lengths that print
// alike to a tenth are the same, lengths that print apart, another note
// count, name, mark, order or count are not.
TEST(TakesTextTest, ListsAreTheSameExactlyWhenTheirSignaturesAre) {
  auto take = [](std::string name, std::uint64_t notes, double duration, bool current = false) {
    TLRecording r;
    r.name = std::move(name);
    r.notes = notes;
    r.duration = duration;
    r.current = current;
    return r;
  };
  const std::vector<TLRecording> base{take("b.midi", 3, 1.04), take("a.midi", 5, 61.25)};
  // NaN is not equal to itself, so comparing durations with == would call this list different from
  // itself while its signature is the same.
  const double nan = std::nan("");
  // 1.04 and 1.01 both print as 1.0, while 1.06 prints as 1.1. 61.25 lies exactly between two
  // tenths, where the rounding rule decides; the comparison has to follow whatever the signature
  // does there.
  const std::vector<std::vector<TLRecording>> others{
      base,
      {take("b.midi", 3, 1.01), take("a.midi", 5, 61.25)},
      {take("b.midi", 3, 1.06), take("a.midi", 5, 61.25)},
      {take("b.midi", 3, 1.04), take("a.midi", 5, 61.2499)},
      {take("b.midi", 4, 1.04), take("a.midi", 5, 61.25)},
      {take("c.midi", 3, 1.04), take("a.midi", 5, 61.25)},
      {take("b.midi", 3, 1.04, true), take("a.midi", 5, 61.25)},
      {take("a.midi", 5, 61.25), take("b.midi", 3, 1.04)},
      {take("b.midi", 3, 1.04)},
      {},
      {take("b.midi", 3, nan), take("a.midi", 5, 61.25)},
  };
  // Pairs the 11 lists in both orders and with themselves, 121 comparisons, so an asymmetric
  // result would show as well.
  for (const auto& a : others)
    for (const auto& b : others)
      EXPECT_EQ(TLRecordingList::tl_same_signature(a, b), TLRecordingList::tl_signature(a) == TLRecordingList::tl_signature(b))
          << testing::PrintToString(TLRecordingList::tl_signature(a)) << " / "
          << testing::PrintToString(TLRecordingList::tl_signature(b));
  // Agreement alone would also hold if both functions ignored the duration. These two lines pin
  // the answers: index 1 differs by 1.01, index 2 by 1.06.
  EXPECT_TRUE(TLRecordingList::tl_same_signature(base, others[1]));
  EXPECT_FALSE(TLRecordingList::tl_same_signature(base, others[2]));
}

TEST(TakesTextTest, TitlesNameRecentDaysInTheUsersLanguage) {
  // Made once per run: the environment is set before the first title.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  TLRecording today;
  today.date = std::chrono::system_clock::now();
  TLRecording older;
  older.date = std::chrono::system_clock::from_time_t(1'700'000'000);  // 14 Nov 2023
  EXPECT_NE(today.tl_title().find("Heute"), std::string::npos) << today.tl_title();
  const std::string title = older.tl_title();
  // An older day is written as a date in the German order, day first, without a word for it.
  EXPECT_NE(title.find("14.11.2023"), std::string::npos) << title;
  EXPECT_EQ(title.find("Heute"), std::string::npos) << title;
  TLRecording yesterday;
  yesterday.date = std::chrono::system_clock::now() - 24h;
  EXPECT_NE(yesterday.tl_title().find("Gestern"), std::string::npos) << yesterday.tl_title();
}

// LC_ALL outranks the category's own variable, which outranks LANG. In the second case time takes
// de-DE and collation sv-SE, and LANG is not used; in the third LC_ALL overrides LC_TIME. The C
// locale, or no variable at all, gives en.
TEST(TakesTextTest, TheLocaleComesFromTheCategoryTheCLibraryWouldUse) {
  struct Case {
    // A null pointer means the variable is unset for that case.
    const char *all, *time, *collate, *lang;
    const char *timeTag, *collateTag;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "fr_FR.UTF-8", "fr-FR", "fr-FR"},
      {nullptr, "de_DE.UTF-8", "sv_SE", "en_US.UTF-8", "de-DE", "sv-SE"},
      {"pt_BR.UTF-8", "de_DE.UTF-8", nullptr, nullptr, "pt-BR", "pt-BR"},
      {nullptr, nullptr, nullptr, "C.UTF-8", "en", "en"},
      {nullptr, nullptr, nullptr, nullptr, "en", "en"},
  };
  // Unsetting matters as much as setting: otherwise values from the machine, an earlier case or
  // the title test would leak in.
  auto put = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
  for (const auto& c : cases) {
    put("LC_ALL", c.all);
    put("LC_TIME", c.time);
    put("LC_COLLATE", c.collate);
    put("LANG", c.lang);
    // The expected tags differ from case to case within one process, so the tag must be worked out
    // from the environment at the time of the call.
    EXPECT_EQ(tl_user_locale_tag(TLLocaleCategory::Time), c.timeTag);
    EXPECT_EQ(tl_user_locale_tag(TLLocaleCategory::Collate), c.collateTag);
  }
}

}  // namespace
