/*
 * Checks the conversion between beats and seconds under changing tempo, in both directions. Small
 * maps are compared with values worked out by hand, and large random ones with a simple sum over
 * the tempo events. The order in which events are added must not matter except at equal beats,
 * where the later one wins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/midikit/MidiTempoMap.h"

namespace {

// The plain walk over every event, which the map must agree with.
double secondsByWalking(const std::vector<MidiTempoEvent>& events, double beat) {
  // Expects the events sorted by beat. Each span is added at the tempo before it, starting with
  // the default one, and the rest after the last event passed is added at the end.
  double seconds = 0, at = 0, bpm = MidiTempoMap::kDefaultTempo;
  for (const auto& t : events) {
    if (t.beat > beat) break;
    seconds += (t.beat - at) * 60.0 / bpm;
    at = t.beat;
    bpm = t.bpm;
  }
  return seconds + (beat - at) * 60.0 / bpm;
}

TEST(MidiTempoMapTest, ConvertsBothWaysAcrossTempoChanges) {
  MidiTempoMap map;
  map.addTempoEvent(4, 60);    // 120 until beat 4: 2 s
  map.addTempoEvent(6, 240);   // 2 beats at 60: 2 s more
  map.addTempoEvent(6, 30);    // the later of two at one beat holds
  struct Case {
    double beat, seconds;
  };
  // Beat 7 is 2 s + 2 s + one beat at 30 bpm, which is 2 s, so 6 s; the 240 bpm event covers no
  // beats and adds nothing. Beats before 0 run on at the first tempo, so -1 gives -0.5 s.
  for (const auto& c : {Case{0, 0}, Case{2, 1}, Case{4, 2}, Case{5, 3}, Case{6, 4}, Case{7, 6}, Case{-1, -0.5}}) {
    EXPECT_DOUBLE_EQ(map.secondsForBeat(c.beat), c.seconds) << c.beat;
    EXPECT_DOUBLE_EQ(map.beatForSeconds(c.seconds), c.beat) << c.seconds;
  }
  EXPECT_EQ(map.tempoAtBeat(3.9), 120);
  EXPECT_EQ(map.tempoAtBeat(6), 30);
  EXPECT_TRUE(std::isnan(map.secondsForBeat(NAN)));
  EXPECT_TRUE(std::isnan(map.beatForSeconds(INFINITY)));
}

TEST(MidiTempoMapTest, AgreesWithAWalkOverEveryEventWhateverTheOrderOfInsertion) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> beat(0, 1000), bpm(20, 400);
  MidiTempoMap inOrder, shuffled;
  std::vector<MidiTempoEvent> events;
  // Rounding to quarter beats makes shared beats likely among 500 events, so the rule for ties is
  // put to use as well.
  for (int i = 0; i < 500; ++i) events.push_back({std::round(beat(random) * 4) / 4, bpm(random)});
  for (const auto& e : events) shuffled.addTempoEvent(e.beat, e.bpm);
  // The sort must be stable: it keeps equal beats in insertion order, and the last of them sets
  // the tempo in both maps.
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.beat < b.beat; });
  for (const auto& e : events) inOrder.addTempoEvent(e.beat, e.bpm);
  for (int i = 0; i < 2000; ++i) {
    // Reaches up to beat 1100, past the last possible event, to cover the stretch where the final
    // tempo simply continues.
    const double b = beat(random) * 1.1;
    const double expected = secondsByWalking(events, b);
    EXPECT_NEAR(inOrder.secondsForBeat(b), expected, 1e-9 * std::max(1.0, expected)) << b;
    EXPECT_NEAR(inOrder.beatForSeconds(expected), b, 1e-9 * std::max(1.0, b)) << b;
  }
  // Equal beats keep the order they came in, so both maps hold the same.
  std::vector<double> a, b;
  for (double x = 0; x < 1100; x += 0.37) a.push_back(inOrder.secondsForBeat(x)), b.push_back(shuffled.secondsForBeat(x));
  EXPECT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-9 * std::max(1.0, a[i]));
}

TEST(MidiTempoMapTest, RefusesTemposAndBeatsThatCannotBeTimed) {
  MidiTempoMap map;
  // A beat lasts 60 / bpm seconds, which is of no use for 0, negative or non-finite tempos. Such
  // calls leave the map as it was.
  for (double bpm : {0.0, -60.0, double(NAN), double(INFINITY)}) map.addTempoEvent(1, bpm);
  for (double beat : {-1.0, double(NAN), double(INFINITY)}) map.addTempoEvent(beat, 90);
  map.setOverallTempo(0);
  EXPECT_TRUE(map.empty());
  map.addTempoEvent(2, 90);
  map.addTempoEvent(8, 180);
  map.setOverallTempo(60);  // replaces every event
  EXPECT_EQ(map.events(), (std::vector<MidiTempoEvent>{{0, 60}}));
  EXPECT_DOUBLE_EQ(map.secondsForBeat(10), 10);
}

}  // namespace
