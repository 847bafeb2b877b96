#include "engine/QMSMIDISynthesizer.h"

QMSMIDISynthesizer::QMSMIDISynthesizer() {
  // Render thread: only called from inside the attached unit's notification.
  setSendHook([this](std::uint8_t status, std::uint8_t d1, std::uint8_t d2, std::uint32_t frame) {
    units::AudioUnit* unit = unit_.get();
    return unit && unit->addMidiEventAtFrame({frame, status, d1, d2});
  });
}

QMSMIDISynthesizer::~QMSMIDISynthesizer() { qms_set_instrument_unit(nullptr); }

void QMSMIDISynthesizer::qms_set_instrument_unit(std::shared_ptr<units::AudioUnit> unit) {
  std::lock_guard lock(mutex_);
  if (unit_ == unit) return;
  // Waits for a render in flight: afterwards nothing reads unit_ on the render thread.
  if (unit_) unit_->removeRenderNotify(&QMSMIDISynthesizer::qmi_pre_render, this);
  unit_ = std::move(unit);
  if (unit_) unit_->addRenderNotify(&QMSMIDISynthesizer::qmi_pre_render, this);
}

std::shared_ptr<units::AudioUnit> QMSMIDISynthesizer::qms_instrument_unit() const {
  std::lock_guard lock(mutex_);
  return unit_;
}

// Render thread: the period itself, from its host time on (render rule of RenderContext).
void QMSMIDISynthesizer::qmi_pre_render(void* user, units::AudioUnit::RenderPhase phase,
                                        const units::RenderContext& context) {
  if (phase != units::AudioUnit::RenderPhase::PreRender) return;
  static_cast<QMSMIDISynthesizer*>(user)->render(context.hostTime, context.frames, context.sampleRate);
}
