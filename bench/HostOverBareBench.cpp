// The host against the floor: the engine's graph (General MIDI instrument,
// mixers with their meters, four mda effects) and a bare loop of the same
// chain (FluidSynth written straight into two buffers, then the four effects
// as plain lilv instances), both playing the same pattern of chords and runs,
// 128 frames at 48 kHz, in one process.
//
// HostOverBare runs the two in alternating blocks, so a busy machine slows
// both alike, and reports the median of the blocks' time ratios as
// "host/bare" (the target is at most 1.05). Instructions, which a loaded
// machine does not disturb: bench/host_over_bare_instructions.sh runs
// CallgrindSections under callgrind and prints both counts per period and
// their ratio. Run: build/bench/host_over_bare_bench
#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/BareLilvChain.h"
#include "bench/GraphRig.h"
#include "platform/units/GeneralMidiSynth.h"

namespace {

using benchrig::kFrames;
using benchrig::kRate;

// Settings of the host's instrument: the same font, rate, gain and one core.
class BareLoop {
 public:
  BareLoop() : chain_(kRate) {
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    fluid_settings_setint(settings_, "synth.cpu-cores", 1);
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 0);
    fluid_settings_setnum(settings_, "synth.gain", units::kGeneralMidiGain);
    synth_ = new_fluid_synth(settings_);
    fontLoaded_ = synth_ && fluid_synth_sfload(synth_, units::GeneralMidiUnit::soundFontPath().c_str(), 1) != FLUID_FAILED;
  }
  ~BareLoop() {
    if (synth_) delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }
  bool ready() const { return fontLoaded_ && chain_.ready(); }
  void period() {
    benchrig::playedPattern(period_++, [&](std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
      if (status == 0x90) fluid_synth_noteon(synth_, 0, key, velocity);
      else fluid_synth_noteoff(synth_, 0, key);
    });
    fluid_synth_write_float(synth_, kFrames, a_[0].data(), 0, 1, a_[1].data(), 0, 1);
    chain_.run(pa_, pb_, kFrames);
  }
  float sample() const { return a_[0][5]; }

 private:
  benchrig::BareLilvChain chain_;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  bool fontLoaded_ = false;
  std::uint64_t period_ = 0;
  std::vector<float> a_[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
  std::vector<float> b_[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
  float* pa_[2] = {a_[0].data(), a_[1].data()};
  float* pb_[2] = {b_[0].data(), b_[1].data()};
};

class HostLoop {
 public:
  HostLoop() : rig_(true) {}
  bool ready() const { return rig_.effects == 4 && rig_.instrument->isInitialized(); }
  void period() {
    benchrig::playedPattern(period_++, [&](std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
      rig_.instrument->sendMidiEvent({0, status, key, velocity});
    });
    rig_.output->renderPeriod(hostTime_, kFrames, kRate);
    hostTime_ += static_cast<std::uint64_t>(benchrig::kPeriodNs);
  }
  float sample() const { return rig_.output->left[5]; }

 private:
  benchrig::Rig rig_;
  std::uint64_t period_ = 0;
  std::uint64_t hostTime_ = 1'000'000'000;
};

template <class Loop>
void Period(benchmark::State& state) {
  Loop loop;
  if (!loop.ready()) return state.SkipWithError("no GM sound font or mda-lv2");
  for (auto _ : state) {
    loop.period();
    benchmark::DoNotOptimize(loop.sample());
  }
}

void HostOverBare(benchmark::State& state) {
  HostLoop host;
  BareLoop bare;
  if (!host.ready() || !bare.ready()) return state.SkipWithError("no GM sound font or mda-lv2");
  // Whole bars of the pattern, so each block plays the same notes.
  constexpr int kBlock = 96 * 4;
  std::vector<double> ratios;
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    for (int i = 0; i < kBlock; ++i) bare.period();
    const auto t1 = Clock::now();
    for (int i = 0; i < kBlock; ++i) host.period();
    const auto t2 = Clock::now();
    ratios.push_back(std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count());
    benchmark::DoNotOptimize(host.sample());
    benchmark::DoNotOptimize(bare.sample());
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["host/bare"] = ratios[ratios.size() / 2];
}

// Under callgrind: the same bars of the pattern on each loop after a bar to
// settle, each counted in a dump of its own ("bare", then "host").
void CallgrindSections(benchmark::State& state) {
  HostLoop host;
  BareLoop bare;
  if (!host.ready() || !bare.ready()) return state.SkipWithError("no GM sound font or mda-lv2");
  constexpr int kPeriods = 96 * 10;
  for (auto _ : state) {
    for (int i = 0; i < 96; ++i) bare.period(), host.period();
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < kPeriods; ++i) bare.period();
    CALLGRIND_DUMP_STATS_AT("bare");
    for (int i = 0; i < kPeriods; ++i) host.period();
    CALLGRIND_DUMP_STATS_AT("host");
    benchmark::DoNotOptimize(host.sample());
    benchmark::DoNotOptimize(bare.sample());
  }
  state.counters["periods"] = kPeriods;
}

}  // namespace

BENCHMARK_TEMPLATE(Period, BareLoop)->Name("BareFluidSynthLilvPeriod")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(Period, HostLoop)->Name("HostGraphPeriod")->Unit(benchmark::kMicrosecond);
BENCHMARK(HostOverBare)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(CallgrindSections)->Iterations(1)->Unit(benchmark::kMillisecond);
