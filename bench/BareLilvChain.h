#pragma once
// The bare lilv loop for benchmarks: the four mda effects of the host's chain
// as plain lilv instances, control ports at their defaults, stereo, each run
// on the buffers the previous one wrote. The floor the host is measured
// against.

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/MdaChain.h"

namespace benchrig {

class BareLilvChain {
 public:
  explicit BareLilvChain(double rate) {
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
      Instance made{lilv_plugin_instantiate(plugin, rate, features_), {}, {}, {}};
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
  ~BareLilvChain() {
    for (Instance& i : chain_) {
      lilv_instance_deactivate(i.instance);
      lilv_instance_free(i.instance);
    }
    lilv_world_free(world_);
  }
  bool ready() const { return chain_.size() == 4; }
  // One period through the chain: the first effect reads `a`, each writes the
  // other pair of buffers; after four effects the result is in `a`.
  void run(float* const* a, float* const* b, std::uint32_t frames) {
    for (std::size_t k = 0; k < chain_.size(); ++k) {
      Instance& unit = chain_[k];
      float* const* in = k % 2 == 0 ? a : b;
      float* const* out = k % 2 == 0 ? b : a;
      for (std::size_t c = 0; c < unit.audioIn.size(); ++c) lilv_instance_connect_port(unit.instance, unit.audioIn[c], in[c]);
      for (std::size_t c = 0; c < unit.audioOut.size(); ++c)
        lilv_instance_connect_port(unit.instance, unit.audioOut[c], out[c]);
      lilv_instance_run(unit.instance, frames);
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
  LV2_URID_Map map_{&ids_, &BareLilvChain::map};
  LV2_Feature mapFeature_{LV2_URID__map, &map_};
  const LV2_Feature* features_[2] = {&mapFeature_, nullptr};
  LilvWorld* world_ = nullptr;
  std::vector<Instance> chain_;
};

}  // namespace benchrig
