// The graph's costs: one 128-frame period at 48 kHz of the General MIDI
// instrument playing a pattern of chords and runs, four LV2 effects and the
// mixers, as a share of the period; the time from a note's stamp to its first
// sound, in frames, and its spread over 1,000 notes at random times; building
// a graph and swapping its instrument. Run: build/bench/graph_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "bench/GraphRig.h"

namespace {

using namespace units;
using benchrig::kFrames;
using benchrig::kPeriodNs;
using benchrig::kRate;
using benchrig::prepared;
using benchrig::Rig;

// Sounds a full-scale sample at the frame of each note-on: shows where the
// host places a note, apart from any instrument's own rounding.
class Click : public AudioUnit {
 public:
  Click() : AudioUnit({kTypeMusicDevice, fourCC("clik"), fourCC("tlvn")}, "Click") { inputBuses_ = 0; }

 protected:
  std::int32_t render(const RenderContext& c, const FrameMidiEvent* events, std::uint32_t count) override {
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch)
      std::fill(c.output.channels[ch], c.output.channels[ch] + c.frames, 0.0f);
    for (std::uint32_t e = 0; e < count; ++e)
      if ((events[e].status & 0xf0) == 0x90)
        for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch) c.output.channels[ch][events[e].frame] = 1;
    return status::kNoErr;
  }
};

void BM_RenderPeriodGmEffectsMixers(benchmark::State& state) {
  if (GeneralMidiUnit::soundFontPath().empty()) return state.SkipWithError("no GM sound font");
  Rig rig(true);
  std::uint64_t t = 1'000'000'000, period = 0;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchrig::playedPattern(period++, [&](std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
      rig.instrument->sendMidiEvent({0, status, key, velocity});
    });
    rig.output->renderPeriod(t, kFrames, kRate);
    t += static_cast<std::uint64_t>(kPeriodNs);
    benchmark::DoNotOptimize(rig.output->left[5]);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  state.counters["effects"] = rig.effects;
  // Wall time per period over the period's length: 0.01 is 1 % of the period.
  state.counters["share_of_period"] = seconds / (double(state.iterations()) * kFrames / kRate);
}
BENCHMARK(BM_RenderPeriodGmEffectsMixers)->Unit(benchmark::kMicrosecond);

// Frames from each note's stamp (on the output's timeline) to its first
// sample above -100 dBFS; mean, spread and worst over 1,000 notes at random times.
// Argument 0: the General MIDI instrument (FluidSynth starts notes at its
// 64-frame block boundaries); 1: the click, the host's placement alone.
void BM_NoteStampToFirstSound(benchmark::State& state) {
  if (GeneralMidiUnit::soundFontPath().empty()) return state.SkipWithError("no GM sound font");
  Rig rig(false, state.range(0) == 1 ? std::make_unique<Click>() : nullptr);
  std::mt19937 random(7);
  std::vector<double> latencies;
  std::uint64_t t = 1'000'000'000;
  std::uint64_t period = 0;
  auto render = [&] {
    rig.output->renderPeriod(t + static_cast<std::uint64_t>(period * kPeriodNs), kFrames, kRate);
    ++period;
  };
  // No reverb or chorus send: their tails would read as the next note's sound.
  rig.instrument->sendMidiEvent({0, 0xB0, 91, 0});
  rig.instrument->sendMidiEvent({0, 0xB0, 93, 0});
  for (auto _ : state) {
    latencies.clear();
    for (int n = 0; n < 1000; ++n) {
      rig.instrument->sendMidiEvent({0, 0xB0, 120, 0});  // all sound off
      for (int i = 0; i < 12; ++i) render();
      if (std::any_of(rig.output->left.begin(), rig.output->left.begin() + kFrames, [](float x) { return std::fabs(x) > 1e-5f; }))
        continue;  // not silent yet: no clean start to measure from
      // A stamp at a random time within the coming period's window.
      const double offsetNs = std::uniform_real_distribution<double>(0, kPeriodNs)(random);
      const double stamp = t + (period - 1) * kPeriodNs + offsetNs;
      rig.instrument->sendMidiEvent({static_cast<std::uint64_t>(stamp), 0x90, 60, 127});
      for (int i = 0; i < 6; ++i) {
        const std::uint64_t start = period;
        render();
        const auto& left = rig.output->left;
        const auto hit = std::find_if(left.begin(), left.begin() + kFrames, [](float s) { return std::fabs(s) > 1e-5f; });
        if (hit == left.begin() + kFrames) continue;
        const double soundNs = t + start * kPeriodNs + (hit - left.begin()) * 1e9 / kRate;
        latencies.push_back((soundNs - stamp) * kRate / 1e9);
        break;
      }
    }
  }
  double mean = 0, var = 0, worst = 0;
  for (double l : latencies) mean += l, worst = std::max(worst, l);
  mean /= std::max<std::size_t>(1, latencies.size());
  for (double l : latencies) var += (l - mean) * (l - mean);
  const double sd = std::sqrt(var / std::max<std::size_t>(1, latencies.size()));
  state.counters["notes_heard"] = static_cast<double>(latencies.size());
  state.counters["mean_frames"] = mean;
  state.counters["sd_frames"] = sd;
  state.counters["sd_ms"] = sd * 1000 / kRate;
  state.counters["worst_frames"] = worst;
}
BENCHMARK(BM_NoteStampToFirstSound)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BuildGraph(benchmark::State& state) {
  if (GeneralMidiUnit::soundFontPath().empty()) return state.SkipWithError("no GM sound font");
  for (auto _ : state) {
    Rig rig(true);
    benchmark::DoNotOptimize(rig.effects);
  }
}
BENCHMARK(BM_BuildGraph)->Unit(benchmark::kMillisecond);

// A new General MIDI instrument made, joined and put in force; the render
// thread keeps taking plans meanwhile.
void BM_SwapInstrument(benchmark::State& state) {
  if (GeneralMidiUnit::soundFontPath().empty()) return state.SkipWithError("no GM sound font");
  Rig rig(false);
  std::atomic<bool> stop{false};
  std::thread device([&] {
    std::uint64_t t = 1;
    while (!stop) {
      rig.output->renderPeriod(t, kFrames, kRate);
      t += static_cast<std::uint64_t>(kPeriodNs);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (auto _ : state) {
    auto next = prepared(std::make_unique<GeneralMidiUnit>());
    const auto id = rig.graph.addNode(next);
    rig.graph.disconnect(rig.mixerNode, 0);
    rig.graph.removeNode(rig.instrumentNode);
    rig.graph.connect(id, 0, rig.mixerNode, 0);
    rig.graph.update();
    rig.instrumentNode = id;
  }
  stop = true;
  device.join();
}
BENCHMARK(BM_SwapInstrument)->Unit(benchmark::kMillisecond);

}  // namespace
