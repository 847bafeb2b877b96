// The metronome's render per 128-frame period at 48 kHz: while a click sounds
// (its worst case), over a steady run of beats, and while it is off. A period
// lasts 2,667 us.
#include <benchmark/benchmark.h>

#include "engine/TLMetronomeRender.h"

namespace {

constexpr std::uint32_t kFrames = 128;
constexpr double kRate = 48000;

void run(benchmark::State& state, bool on, double bpm, bool alwaysClicking) {
  TLMetronomeState metronome;
  metronome.on = on;
  metronome.bpm = bpm;
  metronome.volume = 0.7f;
  metronome.restart = 1;
  float buffer[kFrames] = {};
  float* const buffers[1] = {buffer};
  std::uint64_t hostTime = 1'000'000'000;
  for (auto _ : state) {
    // Keeping a click always in its first 80 ms measures the cost of one sounding.
    if (alwaysClicking && metronome.clickFramesLeft < static_cast<std::int32_t>(kFrames)) metronome.restart = 1;
    benchmark::DoNotOptimize(tl_metronome_render(metronome, buffers, 1, kFrames, hostTime, kRate));
    benchmark::ClobberMemory();
    hostTime += 2'666'667;
  }
}

void BM_MetronomeRenderWhileClicking(benchmark::State& state) { run(state, true, 120, true); }
void BM_MetronomeRenderAt120Bpm(benchmark::State& state) { run(state, true, 120, false); }
void BM_MetronomeRenderAt300Bpm(benchmark::State& state) { run(state, true, 300, false); }
void BM_MetronomeRenderOff(benchmark::State& state) { run(state, false, 120, false); }

BENCHMARK(BM_MetronomeRenderWhileClicking);
BENCHMARK(BM_MetronomeRenderAt120Bpm);
BENCHMARK(BM_MetronomeRenderAt300Bpm);
BENCHMARK(BM_MetronomeRenderOff);

}  // namespace
