/*
 * Makes a new device output unit over the given audio services and wraps it in a node, with a
 * component record built from the unit's own description and name.
 */
#include "engine/QMSAudioOutputNode.h"

#include "platform/units/DeviceOutputUnit.h"

std::shared_ptr<QMSAudioOutputNode> QMSAudioOutputNode::QMSAudioOutputDefault(
    std::shared_ptr<audio::AudioServices> services) {
  auto unit = std::make_shared<units::DeviceOutputUnit>(services);
  const auto& d = unit->description();
  auto component = std::make_shared<QMSAudioComponent>(
      QMSAudioComponentDescription{d.type, d.subType, d.manufacturer, 0, 0}, unit->name());
  return std::make_shared<QMSAudioOutputNode>(std::move(component), std::move(unit), std::move(services));
}
