/*
 * Presents an LV2 plug-in as an audio unit and registers each installed one as a component. The
 * plug-in itself, unit_, exists only between doInitialize and doUninitialize; calls that need it
 * answer kUninitialized outside that span. Its state outlives it as text in keptState_, saved on
 * the way down and restored on the way up, and setClassInfo can fill that text before the plug-in
 * exists.
 */
#include "platform/units/lv2/Lv2AudioUnit.h"

#include <algorithm>
#include <filesystem>

#include "platform/units/lv2/Lv2World.h"

namespace units::lv2 {

// The base class is initialized first, so it reads info before the move into info_ empties it.
Lv2AudioUnit::Lv2AudioUnit(Lv2World& world, Lv2PluginInfo info)
    : AudioUnit({info.type, info.subtype, info.manufacturer, 0, 0}, info.name), world_(world), info_(std::move(info)) {
  inputBuses_ = info_.audioInputs > 0 ? 1 : 0;
  outputBuses_ = 1;
}

// Has to happen here: once the base destructor runs, virtual calls no longer reach this class's
// doUninitialize and its members are gone.
Lv2AudioUnit::~Lv2AudioUnit() { uninitialize(); }

std::int32_t Lv2AudioUnit::doInitialize() {
  unit_ = Lv2Unit::make(world_, info_.uri, outputFormat_.sampleRate, maximumFramesPerSlice(), &failure_);
  if (!unit_) return status::kFailedInitialization;
  failure_.clear();
  if (keptState_) unit_->restoreState(*keptState_);
  // From here on the live plug-in holds the state, and classInfo asks it instead.
  keptState_.reset();
  presets_ = unit_->presets();
  // Attached after the restore, so values set by restoring are not reported through it.
  unit_->setParameterListener(
      [this](std::uint32_t id, float value) { notifyParameterChanged(id, Scope::Global, 0, value); });
  return status::kNoErr;
}

void Lv2AudioUnit::doUninitialize() {
  if (!unit_) return;
  // Runs while the plug-in still exists, so whoever set it can let go of the plug-in first.
  if (willRelease_) willRelease_();
  // Must precede the reset: this text is what the next doInitialize restores.
  keptState_ = unit_->saveState();
  unit_->setParameterListener(nullptr);
  unit_.reset();
}

std::int32_t Lv2AudioUnit::classInfo(std::vector<std::uint8_t>* state) const {
  std::optional<std::string> text = unit_ ? unit_->saveState() : keptState_;
  // A live plug-in that yields no state and a unit with neither plug-in nor kept text fail with
  // different statuses.
  if (!text) return unit_ ? status::kInvalidPropertyValue : status::kUninitialized;
  state->assign(text->begin(), text->end());
  return status::kNoErr;
}

std::int32_t Lv2AudioUnit::setClassInfo(const std::vector<std::uint8_t>& state) {
  const std::string text(state.begin(), state.end());
  if (!unit_) {
    // Checked when the plug-in exists; kept until then.
    keptState_ = text;
    return status::kNoErr;
  }
  if (!unit_->restoreState(text)) return status::kInvalidPropertyValue;
  // The restored state replaces whatever preset was applied, so no factory number is reported any
  // more.
  present_ = {-1, {}};
  return status::kNoErr;
}

std::vector<FactoryPreset> Lv2AudioUnit::factoryPresets() const {
  std::vector<FactoryPreset> presets;
  // A preset's number is its index in presets_. The list is filled by doInitialize and stays after
  // doUninitialize, though applying a preset needs the live plug-in.
  for (std::size_t i = 0; i < presets_.size(); ++i) presets.push_back({std::int32_t(i), presets_[i].label});
  return presets;
}

std::int32_t Lv2AudioUnit::presentPreset(FactoryPreset* preset) const {
  *preset = present_;
  return status::kNoErr;
}

std::int32_t Lv2AudioUnit::setPresentPreset(const FactoryPreset& preset) {
  if (!unit_) return status::kUninitialized;
  if (preset.number < 0 || std::size_t(preset.number) >= presets_.size()) return status::kInvalidPropertyValue;
  if (!unit_->applyPreset(presets_[preset.number].uri)) return status::kInvalidPropertyValue;
  // Reached only once the plug-in has taken the preset, so a refused one leaves the previous
  // answer in place.
  present_ = {preset.number, presets_[preset.number].label};
  return status::kNoErr;
}

std::int32_t Lv2AudioUnit::parameterList(Scope scope, std::vector<ParameterInfo>* parameters) const {
  parameters->clear();
  if (scope != Scope::Global) return status::kNoErr;
  if (!unit_) return status::kUninitialized;
  for (const Lv2Parameter& p : unit_->parameters()) {
    ParameterInfo info;
    info.id = p.id;
    info.name = p.name;
    info.unitName = p.unit;
    info.minValue = p.minimum;
    info.maxValue = p.maximum;
    info.defaultValue = p.defaultValue;
    if (p.toggled) info.flags |= kParameterToggle;
    // An enumeration is shown as an integer parameter; its choices are not passed on.
    if (p.integer || p.enumeration) info.flags |= kParameterInteger;
    if (p.logarithmic) info.flags |= kParameterLogarithmic;
    parameters->push_back(std::move(info));
  }
  return status::kNoErr;
}

std::int32_t Lv2AudioUnit::parameter(std::uint32_t id, Scope scope, std::uint32_t element, float* value) const {
  if (scope != Scope::Global || element != 0) return status::kInvalidScope;
  if (!unit_) return status::kUninitialized;
  const float v = unit_->parameterValue(id);
  // Only NaN differs from itself; it is taken to mean that the plug-in has no such parameter.
  if (v != v) return status::kInvalidParameter;
  *value = v;
  return status::kNoErr;
}

std::int32_t Lv2AudioUnit::setParameter(std::uint32_t id, Scope scope, std::uint32_t element, float value) {
  if (scope != Scope::Global || element != 0) return status::kInvalidScope;
  if (!unit_) return status::kUninitialized;
  return unit_->setParameterValue(id, value) ? status::kNoErr : status::kInvalidParameter;
}

std::uint32_t Lv2AudioUnit::latencyFrames() const { return unit_ ? unit_->latency() : 0; }

// The world is held by reference and passed on to each unit made, so it must outlive both.
Lv2Component::Lv2Component(Lv2World& world, Lv2PluginInfo info)
    : Component({info.type, info.subtype, info.manufacturer, 0, 0}, info.name, info.makerName),
      world_(world),
      info_(std::move(info)) {}

std::unique_ptr<AudioUnit> Lv2Component::instantiate(std::int32_t* status, std::string* reason) const {
  std::error_code error;
  // The error_code form reports failure without throwing, so a path that cannot be examined counts
  // as missing. An empty path skips the check. The plug-in is not loaded here but in doInitialize.
  if (!info_.binaryPath.empty() && !std::filesystem::is_regular_file(info_.binaryPath, error)) {
    if (status) *status = status::kFailedInitialization;
    if (reason) *reason = "The plug-in " + info_.name + " is missing its program file " + info_.binaryPath + ".";
    return nullptr;
  }
  if (status) *status = status::kNoErr;
  return std::make_unique<Lv2AudioUnit>(world_, info_);
}

void registerLv2Components(Lv2World& world, ComponentRegistry& registry) {
  const std::vector<Lv2PluginInfo> plugins = world.plugins();
  // Clearing these types before adding keeps a repeated call from listing their plug-ins twice.
  for (FourCC type : {kTypeMusicDevice, kTypeEffect, kTypeMusicEffect, codeFromText("aumi")}) registry.removeNonSystem(type);
  for (const Lv2PluginInfo& info : plugins) registry.add(std::make_shared<Lv2Component>(world, info));
}

}  // namespace units::lv2
