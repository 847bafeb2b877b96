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

#include "platform/units/lv2/Lv2AudioUnit.h"
#include "platform/units/lv2/Lv2World.h"

namespace {

constexpr std::uint32_t kFrames = 128;
constexpr double kRate = 48000;
const char* const kEffects[] = {"http://drobilla.net/plugins/mda/Delay", "http://drobilla.net/plugins/mda/Overdrive",
                                "http://drobilla.net/plugins/mda/Leslie", "http://drobilla.net/plugins/mda/Ambience"};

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
  float* pa[2] = {a[0].data(), a[1].data()};
  float* pb[2] = {b[0].data(), b[1].data()};
  void fillInput() {
    std::memcpy(a[0].data(), input.data(), kFrames * sizeof(float));
    std::memcpy(a[1].data(), input.data(), kFrames * sizeof(float));
  }
  float* const* in(std::size_t k) { return k % 2 == 0 ? pa : pb; }
  float* const* out(std::size_t k) { return k % 2 == 0 ? pb : pa; }
};

// The four effects through our unit interface.
class HostChain {
 public:
  HostChain() {
    units::lv2::Lv2World& world = units::lv2::Lv2World::shared();
    for (const char* uri : kEffects) {
      for (const auto& info : world.plugins()) {
        if (info.uri != uri) continue;
        auto unit = std::make_unique<units::lv2::Lv2AudioUnit>(world, info);
        unit->setMaximumFramesPerSlice(kFrames);
        unit->setStreamFormat(units::Scope::Input, 0, {kRate, 2});
        unit->setStreamFormat(units::Scope::Output, 0, {kRate, 2});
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
    hostTime_ += 2'666'667;
  }

 private:
  std::vector<std::unique_ptr<units::lv2::Lv2AudioUnit>> chain_;
  std::uint64_t hostTime_ = 1'000'000'000;
};

// The bare loop: lilv instances with control ports at their defaults, run in the same chain.
class BareChain {
 public:
  BareChain() {
    world_ = lilv_world_new();
    lilv_world_load_all(world_);
    LilvNode* audio = lilv_new_uri(world_, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(world_, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
    for (const char* uri : kEffects) {
      LilvNode* node = lilv_new_uri(world_, uri);
      const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
      lilv_node_free(node);
      if (!plugin) continue;
      Instance made{lilv_plugin_instantiate(plugin, kRate, features_), {}, {}, {}};
      if (!made.instance) continue;
      const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
      made.controls.resize(ports);
      std::vector<float> minimums(ports), maximums(ports), defaults(ports);
      lilv_plugin_get_port_ranges_float(plugin, minimums.data(), maximums.data(), defaults.data());
      for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (lilv_port_is_a(plugin, port, control)) {
          made.controls[i] = std::isnan(defaults[i]) ? 0.f : defaults[i];
          lilv_instance_connect_port(made.instance, i, &made.controls[i]);
        } else if (lilv_port_is_a(plugin, port, audio)) {
          (lilv_port_is_a(plugin, port, input) ? made.audioIn : made.audioOut).push_back(i);
        }
      }
      lilv_instance_activate(made.instance);
      chain_.push_back(std::move(made));
    }
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);
  }
  ~BareChain() {
    for (Instance& i : chain_) {
      lilv_instance_deactivate(i.instance);
      lilv_instance_free(i.instance);
    }
    lilv_world_free(world_);
  }
  bool ready() const { return chain_.size() == 4; }
  void period(Buffers& buffers) {
    buffers.fillInput();
    for (std::size_t k = 0; k < chain_.size(); ++k) {
      Instance& unit = chain_[k];
      for (std::size_t c = 0; c < unit.audioIn.size(); ++c)
        lilv_instance_connect_port(unit.instance, unit.audioIn[c], buffers.in(k)[c]);
      for (std::size_t c = 0; c < unit.audioOut.size(); ++c)
        lilv_instance_connect_port(unit.instance, unit.audioOut[c], buffers.out(k)[c]);
      lilv_instance_run(unit.instance, kFrames);
    }
  }

 private:
  struct Instance {
    LilvInstance* instance;
    std::vector<float> controls;
    std::vector<std::uint32_t> audioIn, audioOut;
  };
  static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& ids = *static_cast<std::map<std::string, LV2_URID>*>(handle);
    return ids.emplace(uri, LV2_URID(ids.size() + 1)).first->second;
  }
  std::map<std::string, LV2_URID> ids_;
  LV2_URID_Map map_{&ids_, &BareChain::map};
  LV2_Feature mapFeature_{LV2_URID__map, &map_};
  const LV2_Feature* features_[2] = {&mapFeature_, nullptr};
  LilvWorld* world_ = nullptr;
  std::vector<Instance> chain_;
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
    ratios.push_back(std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count());
    benchmark::DoNotOptimize(hostBuffers.a[0][0]);
    benchmark::DoNotOptimize(bareBuffers.a[0][0]);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["host/bare"] = ratios[ratios.size() / 2];
}

}  // namespace

BENCHMARK_TEMPLATE(FourEffects, BareChain)->Name("BareLilvFourEffects")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(FourEffects, HostChain)->Name("Lv2HostFourEffects")->Unit(benchmark::kMicrosecond);
BENCHMARK(HostOverBare)->Unit(benchmark::kMillisecond)->MinTime(2);
