#pragma once
// The only hardware node the graph makes: the system's default output unit
// ("auou-def -appl") over the audio layer.

#include <memory>

#include "engine/QMSAudioHalNode.h"

class QMSAudioOutputNode : public QMSAudioHalNode {
 public:
  using QMSAudioHalNode::QMSAudioHalNode;
  // A node holding a new, uninitialised output unit on the device layer.
  static std::shared_ptr<QMSAudioOutputNode> QMSAudioOutputDefault(std::shared_ptr<audio::AudioServices> services);
};
