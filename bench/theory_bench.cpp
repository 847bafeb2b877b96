// Chord naming runs for every batch of MIDI input while two or more notes
// sound: once against the project's key, then, when the key has no match, in
// the chord dictionary.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "theory/QMSChordRecognizer.h"
#include "theory/QMSScaleModel.h"

namespace {

std::shared_ptr<QMSChordRecognizer> dictionary() {
  static const auto recognizer = QMSChordRecognizer::QMSChordController_Load();
  if (!recognizer) std::abort();
  return recognizer;
}

// Cmaj7 held once: the exact match.
void BM_RecognizeChord(benchmark::State& state) {
  const auto recognizer = dictionary();
  const std::vector<std::int64_t> notes = {48, 52, 55, 59};
  for (auto _ : state) benchmark::DoNotOptimize(recognizer->qms_recognizer_chord(notes));
}
BENCHMARK(BM_RecognizeChord);

// C6 over C: the exact match, then the reading rooted on the bass.
void BM_RecognizeChordByItsBass(benchmark::State& state) {
  const auto recognizer = dictionary();
  const std::vector<std::int64_t> notes = {48, 52, 55, 57};
  for (auto _ : state) benchmark::DoNotOptimize(recognizer->qms_recognizer_chord(notes));
}
BENCHMARK(BM_RecognizeChordByItsBass);

// Two hands doubling notes of a 13th chord: the walk through the dictionary.
void BM_RecognizeDoubledChord(benchmark::State& state) {
  const auto recognizer = dictionary();
  const std::vector<std::int64_t> notes = {36, 46, 52, 57, 62, 64, 70};
  for (auto _ : state) benchmark::DoNotOptimize(recognizer->qms_recognizer_chord(notes));
}
BENCHMARK(BM_RecognizeDoubledChord);

// The top bar makes the key model afresh for each look-up.
void BM_KeyDetection(benchmark::State& state) {
  const std::vector<std::int64_t> pitchClasses = {2, 7, 11};
  for (auto _ : state) {
    const auto key = QMSScaleModel::QMSScaleModel_root_note(1, 0);
    benchmark::DoNotOptimize(key->qms_detect_chord_scale(pitchClasses));
  }
}
BENCHMARK(BM_KeyDetection);

}  // namespace
