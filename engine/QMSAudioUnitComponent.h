#pragma once
// An installed unit component as the engine's records see it: the unit
// layer's component with what the catalogue asks of it (channel counts it
// supports, MIDI output). Any thread.

#include <memory>
#include <vector>

#include "engine/records/QMSAudioComponent.h"
#include "platform/units/Component.h"

class QMSAudioUnitComponent : public QMSAudioComponent {
 public:
  // Input and output channel counts the component can run with; -1 is any count.
  struct ChannelCapability {
    int inputs = -1;
    int outputs = -1;
  };

  explicit QMSAudioUnitComponent(std::shared_ptr<const units::Component> component);

  const std::shared_ptr<const units::Component>& unitComponent() const { return component_; }
  // Plug-ins support exactly their ports' counts; built-in units adapt to any.
  std::vector<ChannelCapability> channelCapabilities() const;
  bool supportsChannels(int inputs, int outputs) const;
  bool hasMidiOutput() const;
  bool isV3() const { return (audioComponentDescription().componentFlags & 4) != 0; }

 private:
  std::shared_ptr<const units::Component> component_;
};
