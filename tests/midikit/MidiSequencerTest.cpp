/*
 * Checks that a sequencer turns time-stamped commands into recorded notes, and a sequence back
 * into time-stamped commands. Recording tests stamp the commands themselves, so the expected beats
 * follow from the anchor beat, the anchor time and the tempo. Playback tests give tracks a
 * scheduler that stores what it receives, then compare status bytes, order and stamps. Some of
 * them run in real time, with loose limits for late wake-ups. The others put the sequencer on a
 * virtual clock in manual mode, where the test has to advance the clock and then call service()
 * before more commands arrive.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/midikit/MidiSequencer.h"
#include "platform/midikit/MidiTime.h"
#include "tests/support/VirtualMidiClock.h"

namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t kSecond = 1'000'000'000;

// At 90 bpm a second is 1.5 beats, so a stamp maps to 4 + (stamp - t0) * 1.5. The anchor only
// fixes that line; it is not a lower limit, and stamps before it give beats below 4.
TEST(MidiSequencerTest, RecordsNotesByHostTimeAtItsTempo) {
  MidiSequencer sequencer(std::make_shared<MidiSequence>());
  auto track = sequencer.sequence()->addTrack();
  sequencer.setRecordEnabledTracks({track});
  sequencer.setTempo(90);
  const std::uint64_t t0 = 100 * kSecond;
  sequencer.startRecording(4, t0);
  sequencer.recordCommand(MidiNoteOnCommand(60, 100, 2, t0 + 2 * kSecond));       // beat 4 + 3
  sequencer.recordCommand(MidiControlChangeCommand(64, 127, 2, t0 + 2 * kSecond));  // not stored
  sequencer.recordCommand(MidiNoteOffCommand(61, 0, 2, t0 + 3 * kSecond));        // no such note: ignored
  sequencer.recordCommand(MidiNoteOnCommand(60, 0, 2, t0 + 4 * kSecond));          // velocity 0 ends it
  sequencer.recordCommand(MidiNoteOnCommand(62, 80, 0, t0 - kSecond));             // before the anchor
  sequencer.recordCommand(MidiNoteOffCommand(62, 33, 0, t0));
  // The list is in order of start beat, not of ending: note 62 closes last but starts at 4 - 1.5 =
  // 2.5. Note 60 runs from beat 7 to 4 + 4 * 1.5 = 10, hence 3 beats. Its velocity-0 on leaves a
  // release of 0, while the real off of note 62 hands on its own 33.
  EXPECT_EQ(track->notes(), (std::vector<MidiNoteEvent>{{2.5, {0, 62, 80, 33, 1.5}}, {7, {2, 60, 100, 0, 3}}}));
  EXPECT_TRUE(track->events().empty());
}

// stop() is given no time stamp, so a held note is closed at the beat reached when it is called.
// That is why this test anchors to the real current time instead of a made-up one.
TEST(MidiSequencerTest, StoppingEndsHeldNotesAndLaterOffsAreIgnored) {
  MidiSequencer sequencer(std::make_shared<MidiSequence>());
  auto track = sequencer.sequence()->addTrack();
  sequencer.setRecordEnabledTracks({track});
  const std::uint64_t now = MidiCurrentTimeStamp();
  sequencer.startRecording(0, now - 2 * kSecond);  // beat 4 now, at 120
  sequencer.recordCommand(MidiNoteOnCommand(60, 100, 0, now - kSecond));
  sequencer.stop();
  EXPECT_FALSE(sequencer.isRecording());
  ASSERT_EQ(track->notes().size(), 1u);
  EXPECT_DOUBLE_EQ(track->notes()[0].beat, 2);
  // The start beat depends on the stamps alone and is exact, but the end depends on when stop()
  // ran. Half a beat at 120 bpm allows for a quarter of a second of delay.
  EXPECT_NEAR(track->notes()[0].note.duration, 2, 0.5);
  // The note was already closed by stop(), so its real off must neither add a second note nor
  // reopen the first.
  sequencer.recordCommand(MidiNoteOffCommand(60, 0, 0, now));
  EXPECT_EQ(track->notes().size(), 1u);
}

struct Collector : MidiCommandScheduler {
  std::mutex mutex;
  std::vector<std::pair<MidiCommandPtr, std::uint64_t>> got;  // command, host time it was handed over
  void scheduleMIDICommands(const MidiCommandList& commands) override {
    // A sequencer that drives itself delivers while the test's thread goes on, so both sides take
    // this mutex before touching got.
    std::lock_guard lock(mutex);
    for (const auto& c : commands) got.push_back({c, MidiCurrentTimeStamp()});
  }
};

// At 0.25 s a beat the first note sounds from 0 to 0.25 s and the second from 0.25 to 0.375 s,
// with the volume change at 0.125 s between them. The last end, beat 1.5, is where playback stops
// by itself and where currentBeat() must rest.
TEST(MidiSequencerTest, PlaysEachTrackAheadOfTimeAndStopsAtTheEnd) {
  auto sequence = std::make_shared<MidiSequence>();
  sequence->setOverallTempo(240);  // a quarter of a second per beat
  auto track = sequence->addTrack();
  track->addNote(0, {0, 60, 100, 20, 1});
  track->addNote(1, {0, 60, 90, 0, 0.5});  // the same key again at once: off first
  const std::uint8_t volume[] = {0xB0, 7, 99};
  track->addEvent(0.5, MidiTrackEvent::Kind::Channel, volume);
  track->addNote(-1, {0, 10, 1, 0, 1});     // before the start: not played
  auto silent = sequence->addTrack();       // no scheduler: nothing played
  silent->addNote(0, {0, 70, 1, 0, 1});
  auto collector = std::make_shared<Collector>();
  MidiSequencer sequencer(sequence);
  sequencer.setCommandScheduler(track, collector);
  const std::uint64_t beforePlay = MidiCurrentTimeStamp();
  sequencer.play(0);
  const std::uint64_t afterPlay = MidiCurrentTimeStamp();
  EXPECT_TRUE(sequencer.isPlaying());
  // Waits for the end of the sequence but gives up after about 3 s, so a sequencer that never
  // stops fails the next check instead of hanging the run.
  for (int i = 0; i < 300 && sequencer.isPlaying(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(sequencer.isPlaying());
  EXPECT_DOUBLE_EQ(sequencer.currentBeat(), 1.5);

  std::lock_guard lock(collector->mutex);
  ASSERT_EQ(collector->got.size(), 5u);
  const std::vector<std::pair<std::uint8_t, double>> expected = {
      {0x90, 0}, {0xB0, 0.125}, {0x80, 0.25}, {0x90, 0.25}, {0x80, 0.375}};  // status, seconds after the start
  // The first command lies at beat 0, so its stamp is the moment playback counts from. It has to
  // fall between the two readings taken around play().
  const std::uint64_t first = collector->got[0].first->timeStamp();
  // The start is the moment of play(), however late this thread ran around it.
  EXPECT_GE(first, beforePlay);
  EXPECT_LE(first, afterPlay);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [command, handed] = collector->got[i];
    EXPECT_EQ(command->statusByte(), expected[i].first) << i;
    EXPECT_NEAR(MidiSecondsBetweenTimeStamps(first, command->timeStamp()), expected[i].second, 1e-6) << i;
    // Handed over before it is due, but not more than the look-ahead before.
    // The late side is loose: a loaded machine may wake the sequencer late.
    EXPECT_LE(handed, command->timeStamp() + 250'000'000) << i;
    // The stamp may lie ahead of the handover by the look-ahead at most; the extra 20 ms absorbs
    // the time between the sequencer's decision and the collector's own clock reading.
    EXPECT_GE(handed + MidiTimeStampsPerInterval(sequencer.maximumLookAheadInterval()) + 20'000'000,
              command->timeStamp())
        << i;
  }
}

// Offs normally go before ons at the same beat, so that a repeated key is released first. A note
// of length 0 has both at one beat and needs the reverse, or its off would come too early and the
// key would stay down. At beat 0.25 the pair of note 38 therefore stays together, ahead of the on
// of note 42.
TEST(MidiSequencerTest, ANoteOfNoLengthPlaysItsOnBeforeItsOff) {
  auto sequence = std::make_shared<MidiSequence>();
  sequence->setOverallTempo(240);
  auto track = sequence->addTrack();
  track->addNote(0, {9, 36, 100, 0, 0});
  track->addNote(0.25, {9, 38, 100, 0, 0});
  track->addNote(0.25, {9, 42, 100, 0, 0.25});
  auto collector = std::make_shared<Collector>();
  MidiSequencer sequencer(sequence);
  sequencer.setCommandScheduler(track, collector);
  sequencer.play(0);
  for (int i = 0; i < 300 && sequencer.isPlaying(); ++i) std::this_thread::sleep_for(10ms);
  std::lock_guard lock(collector->mutex);
  std::vector<std::pair<std::uint8_t, std::uint8_t>> order;  // status, note
  for (const auto& [command, handed] : collector->got) order.push_back({command->statusByte(), command->data1()});
  EXPECT_EQ(order, (std::vector<std::pair<std::uint8_t, std::uint8_t>>{
                       {0x99, 36}, {0x89, 36}, {0x99, 38}, {0x89, 38}, {0x99, 42}, {0x89, 42}}));
}

// Note i starts at beat i with key 40 + i, so the first key heard tells where playback began: beat
// 10 must give key 50.
TEST(MidiSequencerTest, PlaysFromABeatAndStopsWhenTold) {
  auto sequence = std::make_shared<MidiSequence>();
  auto track = sequence->addTrack();
  for (int i = 0; i < 40; ++i) track->addNote(i, {0, static_cast<std::uint8_t>(40 + i), 100, 0, 0.5});
  auto collector = std::make_shared<Collector>();
  MidiSequencer sequencer(sequence);
  sequencer.setCommandScheduler(track, collector);
  sequencer.setSequenceLength(30);
  const auto started = std::chrono::steady_clock::now();
  sequencer.play(10);  // 120 bpm: half a second per beat
  std::this_thread::sleep_for(50ms);
  const double beat = sequencer.currentBeat();
  // No further than the time that really passed, however long a loaded machine slept.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(beat, 10);
  // The time is measured from before play() to after currentBeat(), so it can't be shorter than
  // what the sequencer saw. At 120 bpm that allows two beats a second.
  EXPECT_LE(beat, 10 + elapsed * 2 + 1e-3);
  sequencer.stop();
  EXPECT_FALSE(sequencer.isPlaying());
  std::lock_guard lock(collector->mutex);
  ASSERT_FALSE(collector->got.empty());
  EXPECT_EQ(collector->got[0].first->data1(), 50);
  // The commands lie half a beat, or 0.25 s, apart, so the sixth would be due 1.25 s after the
  // start. Reaching it within the 50 ms sleep would mean far too much was handed over at once.
  EXPECT_LT(collector->got.size(), 6u);  // only what fell within the look-ahead
}

// Unlike stop(), a pause leaves held notes unfinished: they are not in the track yet, and
// heldNotes() shows them as if they ended at the beat passed in. Here both start at beat 2, so
// asking for beat 5 gives a duration of 3.
TEST(MidiSequencerTest, APauseKeepsHeldNotesOpenForTheirNoteOffsInTheNextRun) {
  MidiSequencer sequencer(std::make_shared<MidiSequence>());
  auto track = sequencer.sequence()->addTrack();
  sequencer.setRecordEnabledTracks({track});
  const std::uint64_t t0 = 100 * kSecond;
  sequencer.startRecording(0, t0);
  sequencer.recordCommand(MidiNoteOnCommand(60, 100, 0, t0 + kSecond));  // beat 2
  sequencer.recordCommand(MidiNoteOnCommand(64, 90, 1, t0 + kSecond));
  sequencer.pauseRecording();
  EXPECT_TRUE(track->notes().empty());
  EXPECT_EQ(sequencer.heldNotes(5), (std::vector<MidiNoteEvent>{{2, {0, 60, 100, 0, 3}}, {2, {1, 64, 90, 0, 3}}}));
  sequencer.recordCommand(MidiNoteOffCommand(60, 0, 0, t0 + 2 * kSecond));  // paused: not taken
  sequencer.setTempo(60);
  sequencer.startRecording(10, t0 + 30 * kSecond);
  // A held note keeps its start as a beat, not as a time, so it survives the new anchor and tempo.
  // At 60 bpm the off falls on 10 + 2 = 12, and the note becomes 12 - 2 = 10 beats long.
  sequencer.recordCommand(MidiNoteOffCommand(60, 7, 0, t0 + 32 * kSecond));  // beat 12
  EXPECT_EQ(track->notes(), (std::vector<MidiNoteEvent>{{2, {0, 60, 100, 7, 10}}}));
  // Note 64 has had no off and is still held. It is listed even though the beat asked about lies
  // before its start.
  EXPECT_EQ(sequencer.heldNotes(0).size(), 1u);
}

// Playback on a clock of the test's own, driven by hand.
struct Fixture {
  std::shared_ptr<testsupport::VirtualMidiClock> clock = std::make_shared<testsupport::VirtualMidiClock>();
  std::shared_ptr<MidiSequence> sequence = std::make_shared<MidiSequence>();
  std::shared_ptr<Collector> collector = std::make_shared<Collector>();
  std::unique_ptr<MidiSequencer> sequencer;
  // Call this after the tracks have been added: only tracks present now get the collector, and a
  // track without a scheduler plays nothing.
  void make() {
    sequencer = std::make_unique<MidiSequencer>(sequence, clock, MidiSequencer::Driving::Manual);
    for (const auto& t : sequence->tracks()) sequencer->setCommandScheduler(t, collector);
  }
  // status, note, seconds after `start` at which it is stamped
  std::vector<std::tuple<int, int, double>> got(std::uint64_t start) {
    // Times are rounded to whole microseconds so that the doubles can be compared with literals
    // such as 3.25 by plain equality.
    std::vector<std::tuple<int, int, double>> out;
    for (const auto& [c, handed] : collector->got)
      out.push_back({c->statusByte(), c->data1(), std::round(MidiSecondsBetweenTimeStamps(start, c->timeStamp()) * 1e6) / 1e6});
    return out;
  }
};

TEST(MidiSequencerTest, HandsOverOnlyWhatFallsWithinTheLookAheadAsTheClockMoves) {
  Fixture f;
  // The overall tempo has to be set first, since setting it replaces the tempo events already
  // there.
  f.sequence->setOverallTempo(60);
  f.sequence->addTempoEvent(4, 120);
  auto a = f.sequence->addTrack();
  auto b = f.sequence->addTrack();
  b->setOffset(2);  // every note of b two beats later
  a->addNote(1, {0, 60, 100, 0, 0.5});
  a->addNote(3.5, {0, 62, 100, 0, 1});  // ends at 4.5: 0.5 s after the tempo change... 4.25 s
  b->addNote(0, {1, 70, 100, 0, 1});     // beat 2 .. 3
  const std::uint8_t program[] = {0xC1, 5};
  b->addEvent(0, MidiTrackEvent::Kind::Channel, program);  // before its note at the same beat
  f.make();
  const std::uint64_t start = f.clock->now();
  // Playback starts at beat 1, so the times below count from there and not from beat 0. At 60 bpm
  // beat 2 is 1 s away.
  f.sequencer->play(1);
  f.sequencer->service();
  EXPECT_EQ(f.got(start), (std::vector<std::tuple<int, int, double>>{{0x90, 60, 0}}));
  f.clock->advance(0.45);
  f.sequencer->service();  // up to beat 1.55
  EXPECT_EQ(f.got(start).size(), 2u);
  f.clock->advance(1.0);
  f.sequencer->service();  // up to 2.55
  EXPECT_EQ(f.got(start), (std::vector<std::tuple<int, int, double>>{
                              {0x90, 60, 0}, {0x80, 60, 0.5}, {0xC1, 5, 1}, {0x91, 70, 1}}));
  EXPECT_NEAR(f.sequencer->currentBeat(), 2.45, 1e-9);
  f.clock->advance(10);
  f.sequencer->service();
  // Beat 4 lies 3 s after the start; the last half beat runs at 120 bpm and takes 0.25 s, which
  // puts the final off at 3.25 s. The clock jumped far past the end, yet the stamps still give the
  // due times and the position rests at the last note's end.
  EXPECT_EQ(f.got(start), (std::vector<std::tuple<int, int, double>>{
                              {0x90, 60, 0}, {0x80, 60, 0.5}, {0xC1, 5, 1}, {0x91, 70, 1}, {0x81, 70, 2},
                              {0x90, 62, 2.5}, {0x80, 62, 3.25}}));
  EXPECT_FALSE(f.sequencer->isPlaying());
  EXPECT_DOUBLE_EQ(f.sequencer->currentBeat(), 4.5);
}

// Two beats at 120 bpm last 1 s. The note of 10 beats gets its off there instead of at 5 s.
TEST(MidiSequencerTest, TheLengthSetCutsNotesAndEndsPlaybackThere) {
  Fixture f;
  auto a = f.sequence->addTrack();
  a->addNote(0, {0, 60, 100, 0, 10});
  a->addNote(2, {0, 62, 100, 0, 1});  // starts at the end: not played
  f.make();
  f.sequencer->setSequenceLength(2);
  const std::uint64_t start = f.clock->now();
  f.sequencer->play(0);
  f.sequencer->service();
  f.clock->advance(0.95);
  // At 0.95 s the look-ahead already covers the cut-off at 1 s, so the off goes out early.
  // Playback still counts as running until the clock itself reaches the end.
  f.sequencer->service();
  EXPECT_TRUE(f.sequencer->isPlaying());  // the end is at 1 s
  EXPECT_EQ(f.got(start), (std::vector<std::tuple<int, int, double>>{{0x90, 60, 0}, {0x80, 60, 1}}));
  f.clock->advance(0.05);
  f.sequencer->service();
  EXPECT_FALSE(f.sequencer->isPlaying());
  EXPECT_EQ(f.collector->got.size(), 2u);
}

TEST(MidiSequencerTest, AfterStopNothingMoreIsHandedOver) {
  auto sequence = std::make_shared<MidiSequence>();
  sequence->setOverallTempo(6000);  // a note every 10 ms
  auto track = sequence->addTrack();
  for (int i = 0; i < 2000; ++i) track->addNote(i, {0, static_cast<std::uint8_t>(i % 128), 100, 0, 0.5});
  auto collector = std::make_shared<Collector>();
  MidiSequencer sequencer(sequence);
  sequencer.setCommandScheduler(track, collector);
  // A beat lasts 10 ms, so the 2000 beats take 20 s and can't end by themselves within a round.
  // Sleeping 0 to 3 ms makes stop() hit different moments of the handover.
  for (int round = 0; round < 20; ++round) {
    sequencer.play(round * 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
    sequencer.stop();
    std::size_t seen;
    {
      // The lock is given up before the sleep; holding it would block a late delivery and hide the
      // very thing being looked for.
      std::lock_guard lock(collector->mutex);
      seen = collector->got.size();
    }
    std::this_thread::sleep_for(15ms);
    std::lock_guard lock(collector->mutex);
    EXPECT_EQ(collector->got.size(), seen) << round;
  }
}

// 1e12 beats at a minute each are 6e13 s, while 64 bits of nanoseconds hold about 1.8e10 s. The
// far note must not disturb the near one, whose off is due after 60 s, nor end playback early.
TEST(MidiSequencerTest, ATakeLongerThanTheClockCanCountPlaysItsStartAndStops) {
  Fixture f;
  f.sequence->setOverallTempo(1);  // a minute a beat
  auto a = f.sequence->addTrack();
  a->addNote(0, {0, 60, 100, 0, 1});
  a->addNote(1e12, {0, 62, 100, 0, 1});  // nineteen million years in
  f.make();
  const std::uint64_t start = f.clock->now();
  f.sequencer->play(0);
  f.sequencer->service();
  f.clock->advance(60);
  f.sequencer->service();
  EXPECT_EQ(f.got(start), (std::vector<std::tuple<int, int, double>>{{0x90, 60, 0}, {0x80, 60, 60}}));
  EXPECT_TRUE(f.sequencer->isPlaying());
  EXPECT_NEAR(f.sequencer->currentBeat(), 1, 1e-9);
  f.sequencer->stop();
  EXPECT_FALSE(f.sequencer->isPlaying());
  // The conversion under it: never a cast of a value no stamp holds.
  EXPECT_EQ(MidiTimeStampsPerInterval(1e11), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(MidiTimeStampsPerInterval(INFINITY), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(MidiTimeStampsPerInterval(NAN), 0u);
  EXPECT_EQ(MidiTimeStampsPerInterval(-1), 0u);
}

}  // namespace

namespace {

// Many tracks merge into one time order (at one beat the offs first, then by
// track, a track's events before its notes), handed over in batches of at
// most kMaxHandOver, so that a stop waits for no more than one of them.
TEST(MidiSequencerTest, ManyTracksMergeInTimeOrderInBoundedBatches) {
  struct Batches : MidiCommandScheduler {
    std::vector<std::size_t> sizes;
    std::vector<MidiCommandPtr> got;
    void scheduleMIDICommands(const MidiCommandList& commands) override {
      sizes.push_back(commands.size());
      got.insert(got.end(), commands.begin(), commands.end());
    }
  };
  Fixture f;
  f.sequence->setOverallTempo(60);
  // Two commands per track make more than six times kMaxHandOver, so a single batch can't hold
  // them.
  constexpr int kTracks = 3 * MidiSequencer::kMaxHandOver;
  struct Expected {
    double beat;
    int order;
    int status, data1;
  };
  std::vector<Expected> expected;
  for (int i = 0; i < kTracks; ++i) {
    auto track = f.sequence->addTrack();
    const double beat = (i % 5) * 0.01;  // five beats, every one held by many tracks
    const auto key = static_cast<std::uint8_t>(i % 128);
    track->addNote(beat, {static_cast<std::uint8_t>(i % 16), key, 100, 0, 0.02});
    // The order key settles ties at one beat: 2 * i for a track's event and 2 * i + 1 for its
    // note, so track 3 uses 6 and 7. Offs start from -1'000'000, which puts them ahead of these
    // and still in track order.
    expected.push_back({beat, 2 * i + 1, 0x90 | (i % 16), key});
    expected.push_back({beat + 0.02, -1'000'000 + i, 0x80 | (i % 16), key});
    if (i % 1000 == 0) {
      const std::uint8_t program[] = {static_cast<std::uint8_t>(0xC0 | (i % 16)), 7};
      track->addEvent(beat, MidiTrackEvent::Kind::Channel, program);
      expected.push_back({beat, 2 * i, 0xC0 | (i % 16), 7});
    }
  }
  std::stable_sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
    return a.beat != b.beat ? a.beat < b.beat : a.order < b.order;
  });
  auto batches = std::make_shared<Batches>();
  // make() is bypassed because the tracks need the batch-recording scheduler; f.got() must not be
  // called once the collector is gone.
  f.collector.reset();
  f.sequencer = std::make_unique<MidiSequencer>(f.sequence, f.clock, MidiSequencer::Driving::Manual);
  for (const auto& t : f.sequence->tracks()) f.sequencer->setCommandScheduler(t, batches);
  f.sequencer->play(0);
  f.sequencer->service();  // everything lies within the look-ahead
  ASSERT_EQ(batches->got.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(batches->got[i]->statusByte(), expected[i].status) << i;
    ASSERT_EQ(batches->got[i]->data1(), expected[i].data1) << i;
  }
  EXPECT_GT(batches->sizes.size(), 1u);
  for (std::size_t size : batches->sizes) EXPECT_LE(size, MidiSequencer::kMaxHandOver);
}

}  // namespace
