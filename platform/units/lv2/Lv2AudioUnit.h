#pragma once
// An LV2 plug-in behind the unit interface. The plug-in is made when the unit
// is initialised, for the output format's sample rate and the maximum frames
// set; uninitialising keeps its state for the next initialise. Its class info
// is the plug-in's state as Turtle text, its factory presets the plug-in's
// presets by label, its global parameters its control ports. Threads as for
// every unit (AudioUnit.h); `render` is in Lv2AudioUnitRender.cpp.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/units/AudioUnit.h"
#include "platform/units/Component.h"
#include "platform/units/lv2/Lv2PluginInfo.h"
#include "platform/units/lv2/Lv2Unit.h"

namespace units::lv2 {

class Lv2World;

class Lv2AudioUnit : public AudioUnit {
 public:
  Lv2AudioUnit(Lv2World& world, Lv2PluginInfo info);
  ~Lv2AudioUnit() override;

  const Lv2PluginInfo& info() const { return info_; }
  // The running plug-in; null while uninitialised.
  Lv2Unit* lv2Unit() const { return unit_.get(); }
  // Runs on the control thread just before the plug-in goes (uninitialise,
  // release), so that its UI can go first. One hook; null clears it.
  void setWillReleasePlugin(std::function<void()> hook) { willRelease_ = std::move(hook); }
  // Why the last initialise failed.
  const std::string& failureReason() const { return failure_; }

  std::int32_t classInfo(std::vector<std::uint8_t>* state) const override;
  std::int32_t setClassInfo(const std::vector<std::uint8_t>& state) override;
  std::vector<FactoryPreset> factoryPresets() const override;
  std::int32_t presentPreset(FactoryPreset* preset) const override;
  std::int32_t setPresentPreset(const FactoryPreset& preset) override;
  std::int32_t parameterList(Scope scope, std::vector<ParameterInfo>* parameters) const override;
  std::int32_t parameter(std::uint32_t id, Scope scope, std::uint32_t element, float* value) const override;
  std::int32_t setParameter(std::uint32_t id, Scope scope, std::uint32_t element, float value) override;
  std::uint32_t latencyFrames() const override;

 protected:
  std::int32_t doInitialize() override;
  void doUninitialize() override;
  std::int32_t render(const RenderContext& context, const FrameMidiEvent* events, std::uint32_t eventCount) override;

 private:
  Lv2World& world_;
  const Lv2PluginInfo info_;
  std::unique_ptr<Lv2Unit> unit_;
  std::vector<Lv2Preset> presets_;
  FactoryPreset present_{-1, {}};
  std::optional<std::string> keptState_;  // applied at the next initialise
  std::string failure_;
  std::function<void()> willRelease_;
  // Render thread only.
  Lv2MidiEvent events_[kMaxEventsPerPeriod];
  const float* inputs_[16] = {};
};

// An installed LV2 plug-in as a component of the registry.
class Lv2Component : public Component {
 public:
  Lv2Component(Lv2World& world, Lv2PluginInfo info);
  const Lv2PluginInfo& info() const { return info_; }
  // Null with kFailedInitialization when the plug-in's binary is missing.
  std::unique_ptr<AudioUnit> instantiate(std::int32_t* status, std::string* reason) const override;

 private:
  Lv2World& world_;
  const Lv2PluginInfo info_;
};

// Replaces the registry's LV2 components with the world's plug-ins (the
// built-in units stay). Off the main thread: the first call loads the world.
void registerLv2Components(Lv2World& world, ComponentRegistry& registry);

}  // namespace units::lv2
