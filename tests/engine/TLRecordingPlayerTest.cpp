#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <thread>
#include <map>
#include <mutex>
#include <queue>

#include "engine/TLRecordingPlayer.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "tests/support/TestFolders.h"
#include "tests/support/WaitFor.h"
#include "tests/support/VirtualMidiClock.h"

namespace {

using namespace std::chrono_literals;

// What reached the live path, and which keys it left sounding.
struct FakeSink : TLRecordingPlaybackSink {
  struct Got {
    double at;  // seconds on the clock
    std::uint8_t status, note, velocity;
    double stamp;  // the command's own time, in seconds
  };
  std::mutex mutex;
  std::shared_ptr<MidiClock> clock;
  std::vector<Got> got;
  std::map<int, int> sounding;  // channel * 128 + note: how many note-ons it is ahead
  void qms_manager_midi_playback_commands(const MidiCommandList& commands) override {
    std::lock_guard lock(mutex);
    for (const auto& c : commands) {
      got.push_back({MidiSecondsBetweenTimeStamps(0, clock->now()), c->statusByte(), c->data1(), c->data2(),
                     MidiSecondsBetweenTimeStamps(0, c->timeStamp())});
      const int key = (c->statusByte() & 0x0F) * 128 + c->data1();
      if (c->type() == MidiCommandType::NoteOn && c->data2() > 0) ++sounding[key];
      else if (c->type() == MidiCommandType::NoteOff || c->type() == MidiCommandType::NoteOn)
        if (sounding.count(key) && --sounding[key] <= 0) sounding.erase(key);
    }
  }
  std::vector<Got> since(std::size_t from) {
    std::lock_guard lock(mutex);
    return {got.begin() + static_cast<std::ptrdiff_t>(std::min(from, got.size())), got.end()};
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return got.size();
  }
  bool silent() {
    std::lock_guard lock(mutex);
    return sounding.empty();
  }
};

// Everything the player runs on, moved by the test: a virtual clock, timers,
// the delivery queue and sequencers driven by hand.
struct FakeServices : TLRecordingPlayerServices {
  struct Timer {
    std::uint64_t due, period;
    std::function<void()> task;
  };
  struct Delivery {
    std::uint64_t due, order;
    std::function<void()> task;
    bool operator>(const Delivery& o) const { return due != o.due ? due > o.due : order > o.order; }
  };
  std::shared_ptr<testsupport::VirtualMidiClock> virtualClock = std::make_shared<testsupport::VirtualMidiClock>();
  std::vector<std::weak_ptr<Timer>> timers;
  std::mutex mutex;  // deliveries are handed in from the sequencer's step too
  std::priority_queue<Delivery, std::vector<Delivery>, std::greater<Delivery>> deliveries;
  std::uint64_t order = 0;
  std::vector<std::weak_ptr<MidiSequencer>> sequencers;

  std::shared_ptr<MidiClock> clock() override { return virtualClock; }
  Handle every(double seconds, std::function<void()> task) override {
    auto t = std::make_shared<Timer>(Timer{virtualClock->now() + MidiTimeStampsPerInterval(seconds),
                                           MidiTimeStampsPerInterval(seconds), std::move(task)});
    timers.push_back(t);
    return t;
  }
  Handle after(double seconds, std::function<void()> task) override {
    auto t = std::make_shared<Timer>(Timer{virtualClock->now() + MidiTimeStampsPerInterval(seconds), 0, std::move(task)});
    timers.push_back(t);
    return t;
  }
  void deliverAt(std::uint64_t hostTime, std::function<void()> task) override {
    std::lock_guard lock(mutex);
    deliveries.push({hostTime, order++, std::move(task)});
  }
  std::shared_ptr<MidiSequencer> makeSequencer(std::shared_ptr<MidiSequence> sequence) override {
    auto s = std::make_shared<MidiSequencer>(std::move(sequence), virtualClock, MidiSequencer::Driving::Manual);
    std::lock_guard lock(mutex);
    sequencers.push_back(s);
    return s;
  }
  // The load queue and the main queue, run by hand.
  std::deque<std::function<void()>> loadTasks, mainTasks;
  void offMain(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    loadTasks.push_back(std::move(task));
  }
  void onMain(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    mainTasks.push_back(std::move(task));
  }
  // Runs the first task of `tasks`; false when there is none.
  bool runOne(std::deque<std::function<void()>>& tasks) {
    std::unique_lock lock(mutex);
    if (tasks.empty()) return false;
    auto task = std::move(tasks.front());
    tasks.pop_front();
    lock.unlock();
    task();
    return true;
  }
  void runLoadQueue() {
    while (runOne(loadTasks)) {
    }
  }
  void runMainQueue() {
    while (runOne(mainTasks)) {
    }
  }
  // Runs loads and what they hand back until both queues are empty.
  void runLoads() {
    while (runOne(loadTasks) || runOne(mainTasks)) {
    }
  }

  // Runs what is due now: loads, the sequencers' hand-over, the deliveries, the timers.
  void runDue() {
    runLoads();
    std::vector<std::weak_ptr<MidiSequencer>> all;
    {
      std::lock_guard lock(mutex);
      all = sequencers;
    }
    for (auto& w : all)
      if (auto s = w.lock()) s->service();
    for (;;) {
      std::unique_lock lock(mutex);
      if (deliveries.empty() || deliveries.top().due > virtualClock->now()) break;
      auto task = deliveries.top().task;
      deliveries.pop();
      lock.unlock();
      task();
    }
    for (std::size_t i = 0; i < timers.size(); ++i) {
      auto t = timers[i].lock();
      if (!t || t->due > virtualClock->now()) continue;
      if (t->period) t->due += t->period;
      else t->due = UINT64_MAX;
      auto task = t->task;
      task();
    }
  }
  // Moves the clock on in steps of a millisecond.
  void advance(double seconds) {
    runDue();
    for (int i = 0, n = static_cast<int>(std::lround(seconds * 1000)); i < n; ++i) {
      virtualClock->advance(0.001);
      runDue();
    }
  }
  double now() const { return MidiSecondsBetweenTimeStamps(0, virtualClock->now()); }
};

struct PlayerTest : testing::Test {
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
  std::shared_ptr<TLRecordingPlayer> player = TLRecordingPlayer::make(services);
  std::string folder = testsupport::makeTempFolder("takes");
  int posted = 0;
  base::NotificationCenter::Token token;

  PlayerTest() {
    sink->clock = services->virtualClock;
    player->tl_set_sink(sink);
    token = base::NotificationCenter::defaultCenter().addObserver(
        TLRecordingPlayer::kStateDidChange, nullptr, [this](const base::Notification& n) {
          EXPECT_TRUE(base::MainQueue::isMainThread());
          EXPECT_EQ(std::any_cast<TLRecordingPlayer*>(n.object), player.get());
          ++posted;
        });
  }
  ~PlayerTest() override { base::NotificationCenter::defaultCenter().removeObserver(token); }

  std::string write(const std::string& name, const MidiSequence& s) {
    const std::string path = folder + "/" + name;
    std::string error;
    EXPECT_TRUE(s.writeToFile(path, &error)) << error;
    return path;
  }
  // At 120: a chord of C E G from 1 s to 3 s, then C5 from 4 s to 4.5 s.
  std::string chordTake() {
    MidiSequence s;
    s.setOverallTempo(120);
    auto t = s.addTrack();
    for (std::uint8_t n : {60, 64, 67}) t->addNote(2, {0, n, 100, 0, 4});
    t->addNote(8, {0, 72, 90, 0, 1});
    return write("chord.midi", s);
  }
  // What a request came to, once its load ran: how many times its
  // completion was called, the last answer and error.
  struct Outcome {
    int calls = 0;
    bool played = false;
    WRLError error;
  };
  std::shared_ptr<Outcome> request(const std::string& path, double from = 0) {
    auto outcome = std::make_shared<Outcome>();
    player->tl_play_from_error(path, std::filesystem::path(path).filename(), from,
                               [outcome](bool played, const WRLError& error) {
                                 EXPECT_TRUE(base::MainQueue::isMainThread());
                                 ++outcome->calls;
                                 outcome->played = played;
                                 outcome->error = error;
                               });
    return outcome;
  }
  std::shared_ptr<Outcome> load(const std::string& path, double from = 0) {
    auto outcome = request(path, from);
    services->runLoads();
    EXPECT_EQ(outcome->calls, 1) << path;
    return outcome;
  }
  void play(const std::string& path, double from = 0) {
    const auto outcome = load(path, from);
    ASSERT_TRUE(outcome->played) << outcome->error.message;
    EXPECT_EQ(player->tl_file_name(), std::filesystem::path(path).filename());
  }
};

TEST_F(PlayerTest, TakesThatCannotBePlayedSayWhyAndLeaveThePlayerStopped) {
  const std::string fifo = folder + "/fifo.midi";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  testsupport::writeTextFile(folder + "/empty.midi", "");
  testsupport::writeTextFile(folder + "/text.midi", "MThd but not really");
  MidiSequence silent;
  auto t = silent.addTrack();
  const std::uint8_t controller[] = {0xB0, 64, 127};
  t->addEvent(0, MidiTrackEvent::Kind::Channel, controller);
  write("controllers.midi", silent);
  // Note-ons of velocity 0 only: offs without ons, no note.
  std::vector<std::uint8_t> offs = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                    0, 0x90, 60, 0, 0x60, 0x90, 62, 0, 0, 0xFF, 0x2F, 0};
  testsupport::writeTextFile(folder + "/zero.midi", std::string(offs.begin(), offs.end()));
  std::filesystem::create_directory(folder + "/folder.midi");
  struct Case {
    const char* name;
    std::string domain;
    int code;
    const char* text;  // a part of the message
  };
  const std::string noNotes = TLRecordingPlayer::kNoNotesText;
  for (const auto& c : {Case{"missing.midi", "file", 0, "missing.midi"}, Case{"fifo.midi", "file", 0, "regular"},
                        Case{"folder.midi", "file", 0, "folder.midi"}, Case{"text.midi", "midi", 0, "not a Standard MIDI File"},
                        Case{"empty.midi", TLRecordingPlayer::kErrorDomain, 1, TLRecordingPlayer::kNoNotesText},
                        Case{"controllers.midi", TLRecordingPlayer::kErrorDomain, 1, TLRecordingPlayer::kNoNotesText},
                        Case{"zero.midi", TLRecordingPlayer::kErrorDomain, 1, TLRecordingPlayer::kNoNotesText}}) {
    play(chordTake());  // whatever played before stops
    services->advance(1.2);
    posted = 0;
    const auto outcome = load(folder + "/" + c.name);
    const WRLError& error = outcome->error;
    EXPECT_FALSE(outcome->played) << c.name;
    EXPECT_EQ(error.domain, c.domain) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name;
    EXPECT_NE(error.message.find(c.text), std::string::npos) << c.name << ": " << error.message;
    EXPECT_EQ(error.code == 1, error.message == noNotes) << c.name;
    EXPECT_FALSE(player->tl_playing()) << c.name;
    EXPECT_EQ(player->tl_position(), 0);
    EXPECT_EQ(player->tl_notes(), TLTimelineNotes::tl_empty());
    EXPECT_EQ(posted, 1) << c.name;
    services->advance(0.01);
    EXPECT_TRUE(sink->silent()) << c.name;  // the take that played was released
  }
}

TEST_F(PlayerTest, PlaysTheTakeFromJustBeforeItsFirstNoteAndStopsAfterItsEnd) {
  const double t0 = services->now();
  play(chordTake());
  EXPECT_EQ(posted, 1);
  EXPECT_TRUE(player->tl_playing());
  EXPECT_EQ(player->tl_file_name(), "chord.midi");
  EXPECT_DOUBLE_EQ(player->tl_duration(), 3.5);
  EXPECT_EQ(player->tl_notes()->count(), 4u);
  services->advance(2);
  EXPECT_NEAR(player->tl_position(), 2 - 0.005, 0.002);
  EXPECT_NEAR(player->tl_progress(), (2 - 0.005) / 3.5, 0.001);
  services->advance(1.5);
  EXPECT_TRUE(player->tl_playing());
  services->advance(0.5);  // the sequencer ended at 3.53 s; the stop comes 0.2 s after the watch sees it
  EXPECT_FALSE(player->tl_playing());
  EXPECT_EQ(posted, 2);
  const auto got = sink->since(0);
  ASSERT_EQ(got.size(), 8u);
  // Starting 0.01 beat before the first note, the chord sounds 5 ms in.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].status, 0x90);
    EXPECT_NEAR(got[i].at - t0, 0.005, 0.0011);
  }
  EXPECT_EQ(got[6].status, 0x90);
  EXPECT_EQ(got[6].note, 72);
  EXPECT_NEAR(got[6].at - t0, 3.005, 0.0011);
  EXPECT_NEAR(got[7].at - t0, 3.505, 0.0011);
  EXPECT_TRUE(sink->silent());
}

TEST_F(PlayerTest, ASeekDuringAChordReleasesEachKeyOnceBeforeTheNewPositionSounds) {
  play(chordTake());
  services->advance(1.95);  // the chord's note-offs, due at 2.005 s, are already handed over
  ASSERT_FALSE(sink->silent());
  const std::size_t mark = sink->size();
  player->tl_seek(3);  // beat 8: C5 at once
  EXPECT_EQ(posted, 2);
  services->advance(1);
  const auto got = sink->since(mark);
  std::map<int, int> offs;
  std::size_t firstOn = got.size();
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i].status == 0x90 && got[i].velocity > 0) {
      firstOn = std::min(firstOn, i);
      EXPECT_EQ(got[i].note, 72) << "a note of the old position sounded again";
    } else {
      ++offs[got[i].note];
      if (got[i].note != 72) {
        EXPECT_LT(i, firstOn) << "released after the new position sounded";
      }
    }
  }
  EXPECT_EQ(offs, (std::map<int, int>{{60, 1}, {64, 1}, {67, 1}, {72, 1}}));
  EXPECT_TRUE(sink->silent());
}

TEST_F(PlayerTest, StopLeavesNothingSoundingAndNothingComesAfter) {
  play(chordTake());
  services->advance(1);
  player->tl_stop();
  EXPECT_EQ(posted, 2);
  EXPECT_FALSE(player->tl_playing());
  EXPECT_EQ(player->tl_file_name(), "");
  services->advance(0.002);
  EXPECT_TRUE(sink->silent());
  const std::size_t mark = sink->size();
  services->advance(5);
  EXPECT_EQ(sink->size(), mark);
  player->tl_stop();  // stopped already: nothing more to release
  services->advance(0.01);
  EXPECT_EQ(sink->size(), mark);
}

TEST_F(PlayerTest, SeeksAtAndPastTheEndsStartAtTheFirstNoteOrAtTheEnd) {
  play(chordTake());
  services->advance(2.5);
  for (double x : {0.0, 0.005, -3.0}) {
    const double t = services->now();
    const std::size_t mark = sink->size();
    player->tl_seek(x);
    services->advance(0.01);
    const auto got = sink->since(mark);
    ASSERT_GE(got.size(), 3u) << x;
    const auto on = std::find_if(got.begin(), got.end(), [](const auto& g) { return g.status == 0x90; });
    ASSERT_NE(on, got.end()) << x;
    EXPECT_NEAR(on->at - t, 0.005, 0.0011) << x;
    EXPECT_EQ(on->note, 60) << x;
    services->advance(0.5);
  }
  // Past the end: from the end, so nothing sounds, and the take stops soon after.
  const std::size_t mark = sink->size();
  player->tl_seek(100);
  EXPECT_NEAR(player->tl_position(), player->tl_duration(), 1e-9);
  services->advance(0.2);
  EXPECT_TRUE(player->tl_playing());
  EXPECT_DOUBLE_EQ(player->tl_progress(), 1);
  services->advance(0.15);
  EXPECT_FALSE(player->tl_playing());
  for (const auto& g : sink->since(mark)) EXPECT_NE(g.status, 0x90);
  EXPECT_TRUE(sink->silent());
}

TEST_F(PlayerTest, ASeekWhileTheEndIsPendingKeepsPlaying) {
  play(chordTake(), 3.4);
  services->advance(0.25);  // the sequencer ended; the end stop is pending
  EXPECT_TRUE(player->tl_playing());
  player->tl_seek(0);
  services->advance(1);
  EXPECT_TRUE(player->tl_playing());
  EXPECT_NEAR(player->tl_position(), 0.995, 0.002);
}

TEST_F(PlayerTest, ATakeOfNoLengthHasNoProgressAndThePositionStaysWithinTheTake) {
  MidiSequence s;
  s.addTrack()->addNote(4, {0, 60, 100, 0, 0});
  play(write("tap.midi", s));
  EXPECT_EQ(player->tl_duration(), 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(player->tl_progress(), 0);
    EXPECT_EQ(player->tl_position(), 0);
    services->advance(0.02);
  }
  play(chordTake());
  for (int i = 0; i < 40; ++i) {
    EXPECT_LE(player->tl_position(), player->tl_duration());
    services->advance(0.1);
  }
}

TEST_F(PlayerTest, PlayingAnotherTakeReleasesTheFirstOnesNotesWithoutANotice) {
  play(chordTake());
  services->advance(1.5);
  MidiSequence s;
  s.addTrack()->addNote(0, {3, 50, 100, 0, 1});
  posted = 0;
  play(write("other.midi", s));
  EXPECT_EQ(posted, 1);  // the play, not the stop before it
  services->advance(0.002);
  std::lock_guard lock(sink->mutex);
  EXPECT_EQ(sink->sounding, (std::map<int, int>{{3 * 128 + 50, 1}}));
}

// Requests the take and runs the main queue until the request ended.
bool playAndWait(TLRecordingPlayer& player, const std::string& path, WRLError* error = nullptr) {
  bool ended = false, played = false;
  player.tl_play_error(path, std::filesystem::path(path).filename(), [&](bool ok, const WRLError& e) {
    ended = true;
    played = ok;
    if (error) *error = e;
  });
  EXPECT_TRUE(base::MainQueue::shared().runUntil([&] { return ended; }, 60s));
  return played;
}

// The program's own services: real threads racing stops and seeks against
// deliveries. However they fall, nothing is left sounding.
TEST(TLRecordingPlayerHostTest, StopsAndSeeksWhilePlayingLeaveNothingSounding) {
  auto sink = std::make_shared<FakeSink>();
  sink->clock = MidiClock::host();
  auto player = TLRecordingPlayer::make(TLRecordingPlayerServices::host());
  player->tl_set_sink(sink);
  MidiSequence s;
  s.setOverallTempo(1200);  // 50 ms a beat
  auto t = s.addTrack();
  for (int i = 0; i < 400; ++i)
    for (std::uint8_t n : {48, 52, 55}) t->addNote(i * 0.25, {static_cast<std::uint8_t>(i % 2), n, 100, 0, 0.5});
  const std::string path = testsupport::makeTempFolder("takes") + "/dense.midi";
  ASSERT_TRUE(s.writeToFile(path, nullptr));
  for (int round = 0; round < 12; ++round) {
    WRLError error;
    ASSERT_TRUE(playAndWait(*player, path, &error)) << error.message;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
    if (round % 3 == 0) player->tl_stop();
    else player->tl_seek(round * 0.3);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * round));
    player->tl_stop();
    ASSERT_TRUE(testsupport::waitFor([&] { return sink->silent(); }, 15s)) << round;
    const std::size_t mark = sink->size();
    std::this_thread::sleep_for(150ms);  // past the look-ahead
    EXPECT_EQ(sink->size(), mark) << round;
    EXPECT_TRUE(sink->silent()) << round;
  }
}

TEST(TLRecordingPlayerHostTest, ATakePlayedToItsEndStopsByItselfOnTheMainQueue) {
  auto sink = std::make_shared<FakeSink>();
  sink->clock = MidiClock::host();
  auto player = TLRecordingPlayer::make(TLRecordingPlayerServices::host());
  player->tl_set_sink(sink);
  MidiSequence s;
  s.setOverallTempo(600);  // 0.1 s a beat
  auto t = s.addTrack();
  t->addNote(0, {0, 60, 100, 0, 1});
  t->addNote(1, {0, 62, 100, 0, 1});
  const std::string path = testsupport::makeTempFolder("takes") + "/short.midi";
  ASSERT_TRUE(s.writeToFile(path, nullptr));
  int posted = 0;
  const auto token = base::NotificationCenter::defaultCenter().addObserver(
      TLRecordingPlayer::kStateDidChange, nullptr, [&](const base::Notification&) { ++posted; });
  ASSERT_TRUE(playAndWait(*player, path));
  EXPECT_TRUE(base::MainQueue::shared().runUntil([&] { return !player->tl_playing(); }, 30s));
  base::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(posted, 2);
  EXPECT_TRUE(sink->silent());
  const auto got = sink->since(0);
  ASSERT_EQ(got.size(), 4u);
  // Each at its own time, never early; how late depends on the machine's load.
  for (const auto& g : got) EXPECT_GE(g.at, g.stamp);
  EXPECT_NEAR(got[3].stamp - got[0].stamp, 0.2, 1e-6);
}

}  // namespace

namespace {

// A take of many tracks plays every note once, in time, and ends silent.
TEST_F(PlayerTest, ATakeOfManyTracksPlaysEveryNoteAndEndsSilent) {
  MidiSequence s;
  s.setOverallTempo(120);
  constexpr int kTracks = 5000;
  for (int i = 0; i < kTracks; ++i)  // one note a track, 20 of them every 10 ms
    s.addTrack()->addNote((i / 20) * 0.02, {static_cast<std::uint8_t>(i % 16), static_cast<std::uint8_t>(i % 128), 100, 0, 0.01});
  play(write("tracks.midi", s));
  services->advance(3.5);
  EXPECT_FALSE(player->tl_playing());
  const auto got = sink->since(0);
  ASSERT_EQ(got.size(), 2u * kTracks);
  for (const auto& g : got) EXPECT_LE(g.stamp, g.at + 1e-9);  // never handed on before its time
  EXPECT_TRUE(sink->silent());
}

// The bytes of a Standard MIDI File of format 1 with `tracks` tracks, the
// first holding one note and the others empty.
std::string manyTrackFile(int tracks) {
  std::string f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, char(0xFF), char(0xFF), 0, 96};
  const char note[] = {'M', 'T', 'r', 'k', 0, 0, 0, 12, 0, char(0x90), 60, 100, 96, char(0x80), 60, 0, 0, char(0xFF), 0x2F, 0};
  const char empty[] = {'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, char(0xFF), 0x2F, 0};
  f.append(note, sizeof note);
  for (int i = 1; i < tracks; ++i) f.append(empty, sizeof empty);
  return f;
}

// A take beyond what the live path can play is refused and says why: more
// tracks than a file holds, more notes starting at once than there are keys
// on all channels.
TEST_F(PlayerTest, ATakeBeyondWhatCanPlaySaysSo) {
  testsupport::writeTextFile(folder + "/tracks.midi", manyTrackFile(TLRecordingPlayer::kMaxTracks + 1));
  testsupport::writeTextFile(folder + "/fewer.midi", manyTrackFile(1000));
  MidiSequence dense, chords;
  auto d = dense.addTrack(), c = chords.addTrack();
  for (std::size_t i = 0; i <= TLRecordingPlayer::kMaxNotesAtOnce; ++i) {
    d->addNote(1 + i * 1e-5, {static_cast<std::uint8_t>(i % 16), static_cast<std::uint8_t>(i / 16 % 128), 100, 0, 1});
    // As many notes, spread over a bar: they play.
    c->addNote(1 + i * 2e-3, {static_cast<std::uint8_t>(i % 16), static_cast<std::uint8_t>(i / 16 % 128), 100, 0, 0.001});
  }
  write("dense.midi", dense);
  write("chords.midi", chords);
  struct Case {
    const char* name;
    int code;  // 0: it plays
    const char* text;
  } cases[] = {{"tracks.midi", TLRecordingPlayer::kTooManyTracksCode, TLRecordingPlayer::kTooManyTracksText},
               {"fewer.midi", 0, ""},
               {"dense.midi", TLRecordingPlayer::kTooDenseCode, TLRecordingPlayer::kTooDenseText},
               {"chords.midi", 0, ""}};
  for (const auto& c : cases) {
    const auto outcome = load(folder + "/" + c.name);
    const WRLError& error = outcome->error;
    EXPECT_EQ(outcome->played, c.code == 0) << c.name;
    EXPECT_EQ(player->tl_playing(), c.code == 0) << c.name;
    if (c.code) {
      EXPECT_EQ(error.domain, TLRecordingPlayer::kErrorDomain) << c.name;
      EXPECT_EQ(error.code, c.code) << c.name;
      EXPECT_EQ(error.message, c.text) << c.name;
    }
    player->tl_stop();
    services->advance(0.01);
    EXPECT_TRUE(sink->silent()) << c.name;
  }
}

}  // namespace

namespace {

// The take is read on the load queue, not when asked for: a file removed or
// cut short in between is an error like any unreadable take, and the
// request keeps nothing of it.
TEST_F(PlayerTest, ATakeChangedWhileItLoadsIsReadAsItIsThen) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    const char* domain;
    const char* text;  // a part of the message
  } cases[] = {{"removed", [](const std::string& p) { std::filesystem::remove(p); }, "file", "chord.midi"},
               {"cut short", [](const std::string& p) { std::filesystem::resize_file(p, 10); }, "midi",
                "not a Standard MIDI File"}};
  for (const auto& c : cases) {
    const std::string path = chordTake();
    posted = 0;
    const auto outcome = request(path);
    EXPECT_TRUE(player->tl_loading()) << c.what;
    EXPECT_EQ(player->tl_loading_file_name(), "chord.midi") << c.what;
    EXPECT_FALSE(player->tl_playing()) << c.what;
    EXPECT_EQ(outcome->calls, 0) << c.what;
    c.change(path);
    services->runLoads();
    EXPECT_EQ(outcome->calls, 1) << c.what;
    EXPECT_FALSE(outcome->played) << c.what;
    EXPECT_EQ(outcome->error.domain, c.domain) << c.what;
    EXPECT_NE(outcome->error.message.find(c.text), std::string::npos) << c.what << ": " << outcome->error.message;
    EXPECT_FALSE(player->tl_loading()) << c.what;
    EXPECT_FALSE(player->tl_playing()) << c.what;
    EXPECT_EQ(posted, 1) << c.what;
  }
}

// Only the newest request plays, whether the older one was still to be read
// or already read and on its way back; a stop drops the load in flight. The
// dropped request's completion is never called and nothing of its take sounds.
TEST_F(PlayerTest, ANewerRequestOrAStopDropsTheLoadInFlight) {
  MidiSequence other;
  other.addTrack()->addNote(0, {5, 50, 100, 0, 1});
  const std::string second = write("other.midi", other);
  enum class Then { Request, Stop };
  struct Case {
    const char* what;
    bool readFirst;  // the older load ran before the newer request
    Then then;
  } cases[] = {{"newer before the read", false, Then::Request},
               {"newer after the read", true, Then::Request},
               {"stop before the read", false, Then::Stop},
               {"stop after the read", true, Then::Stop}};
  for (const auto& c : cases) {
    const std::size_t mark = sink->size();
    posted = 0;
    const auto first = request(chordTake());
    if (c.readFirst) services->runLoadQueue();  // its result waits for the main thread
    std::shared_ptr<Outcome> newer;
    if (c.then == Then::Request) newer = request(second);
    else player->tl_stop();
    services->runLoads();
    services->advance(0.5);
    EXPECT_EQ(first->calls, 0) << c.what;
    EXPECT_FALSE(player->tl_loading()) << c.what;
    int firstOns = 0, newerOns = 0;
    for (const auto& g : sink->since(mark))
      if ((g.status & 0xF0) == 0x90 && g.velocity > 0) ++((g.status & 0x0F) == 0 ? firstOns : newerOns);
    EXPECT_EQ(firstOns, 0) << c.what;
    if (c.then == Then::Request) {
      EXPECT_EQ(newer->calls, 1) << c.what;
      EXPECT_TRUE(newer->played) << c.what;
      EXPECT_EQ(player->tl_file_name(), "other.midi") << c.what;
      EXPECT_EQ(newerOns, 1) << c.what;
    } else {
      EXPECT_FALSE(player->tl_playing()) << c.what;
      EXPECT_EQ(sink->since(mark).size(), 0u) << c.what;
    }
    EXPECT_EQ(posted, 1) << c.what;  // the newer play or the stop
    player->tl_stop();
    services->advance(0.01);
    EXPECT_TRUE(sink->silent()) << c.what;
  }
}

// A player let go of while its take loads ends there: the load comes back to
// nobody, nothing plays and the completion is never called.
TEST_F(PlayerTest, APlayerGoneWhileItsTakeLoadsPlaysNothing) {
  for (const bool readFirst : {false, true}) {
    auto p = TLRecordingPlayer::make(services);
    p->tl_set_sink(sink);
    std::weak_ptr<TLRecordingPlayer> gone = p;
    int calls = 0;
    p->tl_play_error(chordTake(), "chord.midi", [&](bool, const WRLError&) { ++calls; });
    if (readFirst) services->runLoadQueue();
    p.reset();
    EXPECT_TRUE(gone.expired()) << readFirst;  // nothing of the load holds it
    services->advance(1);
    EXPECT_EQ(calls, 0) << readFirst;
    EXPECT_EQ(sink->size(), 0u) << readFirst;
  }
}

}  // namespace
