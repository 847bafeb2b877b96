// The host's mixer (two input buses, a volume ramp, meters on) over one
// 128-frame stereo period at 48 kHz, on normal input and on input in the
// denormal range (a reverb tail or filter state decaying towards silence),
// with the floating-point mode the render thread runs in and, for comparison,
// the processor's default. The ratio of the two inputs' costs should be near 1
// in the render thread's mode. Run: build/bench/mixer_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/base/Denormals.h"
#include "platform/units/MixerUnit.h"

namespace {

using namespace units;
constexpr std::uint32_t kFrames = 128;

struct MixerPeriod {
  MixerUnit mixer;
  std::vector<float> in[2][2], out[2];
  float* inChannels[2][2];
  float* outChannels[2];
  AudioBus buses[2];
  RenderContext context;
  float gain = 0.8f;

  explicit MixerPeriod(float level) {
    mixer.setElementCount(Scope::Input, 2);
    mixer.setStreamFormat(Scope::Output, 0, {48000, 2});
    mixer.setMaximumFramesPerSlice(4096);
    mixer.setMeteringMode(true);
    mixer.initialize();
    for (int b = 0; b < 2; ++b) {
      for (int c = 0; c < 2; ++c) {
        in[b][c].resize(kFrames);
        // Not one value: a varied signal at the level asked for.
        for (std::uint32_t i = 0; i < kFrames; ++i) in[b][c][i] = level * (1.0f + float((i * 7 + c) % 13) / 13.0f);
        inChannels[b][c] = in[b][c].data();
      }
      buses[b] = {inChannels[b], 2};
    }
    for (int c = 0; c < 2; ++c) {
      out[c].assign(kFrames, 0.0f);
      outChannels[c] = out[c].data();
    }
    context.frames = kFrames;
    context.sampleRate = 48000;
    context.inputs = buses;
    context.inputBusCount = 2;
    context.output = {outChannels, 2};
  }
  void render() {
    // A volume move every period keeps the gain ramp in the work.
    gain = gain == 0.8f ? 0.7f : 0.8f;
    mixer.setParameter(MixerUnit::kVolume, Scope::Input, 0, gain);
    mixer.process(context);
    benchmark::DoNotOptimize(out[0][kFrames - 1]);
  }
};

constexpr float kNormal = 0.25f;
constexpr float kDenormal = 1e-39f;

// Argument 0: normal input, 1: denormal input; second argument 1: the render
// thread's mode (denormals flushed), 0: the processor's default.
void BM_MixerPeriod(benchmark::State& state) {
  std::optional<base::ScopedDenormalFlush> flush;
  if (state.range(1)) flush.emplace();
  MixerPeriod period(state.range(0) ? kDenormal : kNormal);
  for (auto _ : state) period.render();
}
BENCHMARK(BM_MixerPeriod)->ArgNames({"denormal", "flushed"})->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0});

// Denormal over normal input, timed in alternating blocks so both see the
// same machine load; the median of the blocks' ratios.
void BM_MixerDenormalOverNormal(benchmark::State& state) {
  std::optional<base::ScopedDenormalFlush> flush;
  if (state.range(0)) flush.emplace();
  MixerPeriod normal(kNormal), denormal(kDenormal);
  std::vector<double> ratios;
  constexpr int kBlock = 256;
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    for (int i = 0; i < kBlock; ++i) normal.render();
    const auto t1 = Clock::now();
    for (int i = 0; i < kBlock; ++i) denormal.render();
    const auto t2 = Clock::now();
    ratios.push_back(std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["denormal/normal"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_MixerDenormalOverNormal)->ArgName("flushed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace
