#pragma once
// The varispeed converter ("aufc-vari-appl"): plays its input at a rate
// (parameter 0, 0.25 to 4, default 1). At rate 1 it passes the input through;
// at other rates it reads the period's input at that speed, holding the last
// sample once the input runs out (the graph feeds it one period at a time).

#include <atomic>

#include "platform/units/AudioUnit.h"

namespace units {

class VarispeedUnit : public AudioUnit {
 public:
  static constexpr std::uint32_t kPlaybackRate = 0;
  VarispeedUnit();

  std::int32_t parameterList(Scope scope, std::vector<ParameterInfo>* parameters) const override;
  std::int32_t parameter(std::uint32_t id, Scope scope, std::uint32_t element, float* value) const override;
  std::int32_t setParameter(std::uint32_t id, Scope scope, std::uint32_t element, float value) override;

 protected:
  std::int32_t render(const RenderContext& context, const FrameMidiEvent*, std::uint32_t) override;

 private:
  std::atomic<float> rate_{1.0f};
};

}  // namespace units
