// Our LV2 host against a bare lilv loop: four mda effects in a chain, 128
// frames at 48 kHz, the same plug-ins on the same buffers. The host's cost per
// period should be within 5 % of the bare loop's. HostOverBare runs the two
// in alternating blocks (so a busy machine slows both alike) and reports the
// median of the blocks' ratios as "host/bare".

#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BareLilvChain.h"
#include "platform/units/lv2/Lv2AudioUnit.h"
#include "platform/units/lv2/Lv2World.h"

namespace {

// Times one audio period through four effects by two routes, the unit interface and the bare
// chain, each behind the same ready() and period() pair so one template can time either. A period
// refills the first buffer pair with fixed noise and then runs the chain over the two pairs. The
// single-chain benchmarks give absolute times, while the paired one times both routes back to back
// within each iteration. A chain must report ready() before its first period.
constexpr std::uint32_t kFrames = 128;
constexpr double kRate = 48000;
const auto& kEffects = benchrig::kEffects;

// The fixed seed gives both chains identical input on each run. The top 24 bits of the seed fit a
// float exactly, so samples lie in [-0.5, 0.5): a shifted value of 8388608 gives 0.5 - 0.5 = 0.
std::vector<float> noise() {
  std::vector<float> samples(kFrames);
  std::uint32_t seed = 12345;
  for (float& s : samples) {
    seed = seed * 1664525u + 1013904223u;
    s = float(seed >> 8) / float(1u << 24) - 0.5f;
  }
  return samples;
}

// Two stereo buffers the chain passes between.
struct Buffers {
  std::vector<float> a[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
  std::vector<float> b[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
  std::vector<float> input = noise();
  // These point into the vectors above, so they must be declared after them, and a copied Buffers
  // would still point at the original's samples.
  float* pa[2] = {a[0].data(), a[1].data()};
  float* pb[2] = {b[0].data(), b[1].data()};
  void fillInput() {
    std::memcpy(a[0].data(), input.data(), kFrames * sizeof(float));
    std::memcpy(a[1].data(), input.data(), kFrames * sizeof(float));
  }
  // Effect 0 reads a and writes b, effect 1 reads b and writes a, so after four effects the result
  // is back in a. The refill at the next period keeps that output from feeding back.
  float* const* in(std::size_t k) { return k % 2 == 0 ? pa : pb; }
  float* const* out(std::size_t k) { return k % 2 == 0 ? pb : pa; }
};

// The four effects through our unit interface.
class HostChain {
 public:
  HostChain() {
    units::lv2::Lv2World& world = units::lv2::Lv2World::shared();
    // Looping over the effects on the outside keeps the chain in kEffects order, whatever order
    // the world lists its plug-ins in.
    for (const char* uri : kEffects) {
      for (const auto& info : world.plugins()) {
        if (info.uri != uri) continue;
        auto unit = std::make_unique<units::lv2::Lv2AudioUnit>(world, info);
        unit->setMaximumFramesPerSlice(kFrames);
        unit->setStreamFormat(units::Scope::Input, 0, {kRate, 2});
        unit->setStreamFormat(units::Scope::Output, 0, {kRate, 2});
        // A unit that fails to initialize is left out, which ready() then notices as a count other
        // than four.
        if (unit->initialize() == 0) chain_.push_back(std::move(unit));
      }
    }
  }
  bool ready() const { return chain_.size() == 4; }
  void period(Buffers& buffers) {
    buffers.fillInput();
    for (std::size_t k = 0; k < chain_.size(); ++k) {
      units::AudioBus input{buffers.in(k), 2};
      units::RenderContext context;
      context.hostTime = hostTime_;
      context.frames = kFrames;
      context.sampleRate = kRate;
      context.inputs = &input;
      context.inputBusCount = 1;
      context.output = {buffers.out(k), 2};
      chain_[k]->process(context);
    }
    // One period in nanoseconds: 128 / 48000 s is 2,666,667 ns, so this must change along with
    // kFrames or kRate. All four effects of a period see the same time.
    hostTime_ += 2'666'667;
  }

 private:
  std::vector<std::unique_ptr<units::lv2::Lv2AudioUnit>> chain_;
  std::uint64_t hostTime_ = 1'000'000'000;
};

class BareChain : public benchrig::BareLilvChain {
 public:
  BareChain() : BareLilvChain(kRate) {}
  void period(Buffers& buffers) {
    buffers.fillInput();
    run(buffers.pa, buffers.pb, kFrames);
  }
};

template <class Chain>
void FourEffects(benchmark::State& state) {
  Chain chain;
  if (!chain.ready()) {
    state.SkipWithError("mda-lv2 is not installed");
    return;
  }
  Buffers buffers;
  for (auto _ : state) {
    chain.period(buffers);
    benchmark::DoNotOptimize(buffers.a[0][0]);
  }
}

void HostOverBare(benchmark::State& state) {
  HostChain host;
  BareChain bare;
  if (!host.ready() || !bare.ready()) {
    state.SkipWithError("mda-lv2 is not installed");
    return;
  }
  Buffers hostBuffers, bareBuffers;
  std::vector<double> ratios;
  constexpr int kBlock = 256;
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    for (int i = 0; i < kBlock; ++i) bare.period(bareBuffers);
    const auto t1 = Clock::now();
    for (int i = 0; i < kBlock; ++i) host.period(hostBuffers);
    const auto t2 = Clock::now();
    // Host time over bare time for this block: 10.4 ms against 10 ms gives 1.04, a 4 % overhead.
    ratios.push_back(std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count());
    benchmark::DoNotOptimize(hostBuffers.a[0][0]);
    benchmark::DoNotOptimize(bareBuffers.a[0][0]);
  }
  std::sort(ratios.begin(), ratios.end());
  // With an even count this takes the upper of the two middle ratios, index 2 of 4.
  state.counters["host/bare"] = ratios[ratios.size() / 2];
}

}  // namespace

BENCHMARK_TEMPLATE(FourEffects, BareChain)->Name("BareLilvFourEffects")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(FourEffects, HostChain)->Name("Lv2HostFourEffects")->Unit(benchmark::kMicrosecond);
// One iteration here covers 256 periods of each chain, hence milliseconds; the longer minimum time
// gathers more ratios for the median.
BENCHMARK(HostOverBare)->Unit(benchmark::kMillisecond)->MinTime(2);
