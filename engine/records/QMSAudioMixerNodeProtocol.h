#pragma once
// Metering between a mixer node and the views that show its levels. The mixer
// holds its delegates weakly and calls them about 60 times a second on its
// metering thread, without holding its lock; registering and unregistering may
// happen on any thread, also during a tick.

#include <memory>

#include "engine/records/QMSAudioMeterStatus.h"

class QMSAudioMixerNode;

class QMSAudioMixerNodeProtocol {
 public:
  virtual ~QMSAudioMixerNodeProtocol() = default;
  // On the metering thread.
  virtual void qms_metering_status(QMSAudioMixerNode* mixer, const QMSAudioMeterStatus& status) = 0;
};

// What a delegate registers with (the mixer node). Registering twice keeps one
// entry; an absent delegate is ignored.
class QMSAudioMeterSource {
 public:
  virtual ~QMSAudioMeterSource() = default;
  virtual void qms_register_delegate(std::weak_ptr<QMSAudioMixerNodeProtocol> delegate) = 0;
  virtual void qms_unregister_delegate(const QMSAudioMixerNodeProtocol* delegate) = 0;
};
