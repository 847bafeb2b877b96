/*
 * Adapts a unit-layer component to the engine's component record by copying its description and
 * names, and keeps the component to answer questions about channels and MIDI output, which it
 * settles by testing whether the component is an LV2 plug-in.
 */
#include "engine/QMSAudioUnitComponent.h"

#include "platform/units/lv2/Lv2AudioUnit.h"

namespace {

QMSAudioComponentDescription descriptionOf(const units::Component& component) {
  const units::ComponentDescription& d = component.description();
  return {d.type, d.subType, d.manufacturer, d.flags, d.flagsMask};
}

}  // namespace

// The component must not be null. The base is initialised first, so it reads the component before
// the move.
QMSAudioUnitComponent::QMSAudioUnitComponent(std::shared_ptr<const units::Component> component)
    : QMSAudioComponent(descriptionOf(*component), component->name(), component->manufacturerName()),
      component_(std::move(component)) {}

std::vector<QMSAudioUnitComponent::ChannelCapability> QMSAudioUnitComponent::channelCapabilities() const {
  if (auto* plugin = dynamic_cast<const units::lv2::Lv2Component*>(component_.get()))
    return {{int(plugin->info().audioInputs), int(plugin->info().audioOutputs)}};
  return {{-1, -1}};
}

bool QMSAudioUnitComponent::supportsChannels(int inputs, int outputs) const {
  for (const ChannelCapability& c : channelCapabilities()) {
    // A plug-in with 1 input and 2 outputs refuses a request for 2 and 2; -1 matches any count.
    if ((c.inputs == -1 || c.inputs == inputs) && (c.outputs == -1 || c.outputs == outputs)) return true;
  }
  return false;
}

bool QMSAudioUnitComponent::hasMidiOutput() const {
  auto* plugin = dynamic_cast<const units::lv2::Lv2Component*>(component_.get());
  return plugin && plugin->info().midiOutput;
}
