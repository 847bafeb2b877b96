#pragma once
// The toolkit's synthesizer playing an instrument unit: attached to the
// unit's pre-render notification, it hands each period the commands whose
// stamps fall before its end, at their frames (frame 0 for those already
// past). Attach and detach from a control thread; detaching returns once no
// render is using the synthesizer, so the unit may then be removed and the
// synthesizer dropped.

#include <memory>
#include <mutex>

#include "platform/midikit/MidiSynthesizer.h"
#include "platform/units/AudioUnit.h"

class QMSMIDISynthesizer : public MidiSynthesizer {
 public:
  QMSMIDISynthesizer();
  ~QMSMIDISynthesizer() override;
  // The unit to play; null detaches from the previous one.
  void qms_set_instrument_unit(std::shared_ptr<units::AudioUnit> unit);
  std::shared_ptr<units::AudioUnit> qms_instrument_unit() const;

 private:
  static void qmi_pre_render(void* user, units::AudioUnit::RenderPhase phase, const units::RenderContext& context);
  mutable std::mutex mutex_;
  std::shared_ptr<units::AudioUnit> unit_;
};
