#pragma once
// The system General MIDI instrument ("aumu-dls -appl"): FluidSynth playing
// a GM sound font (Debian's TimGM6mb unless TOLVANE_GM_SOUNDFONT names
// another). The synthesizer is touched by the render thread alone: MIDI, the
// volume and restored programs all reach it through the render; FluidSynth's
// own API lock is off and its voices are allocated when the unit initialises.
//
// FluidSynth starts voices at the boundaries of its 64-frame blocks, so a note
// placed inside a period sounds up to 63 frames later than its frame.

#include <atomic>
#include <string>

#include "platform/units/AudioUnit.h"

namespace units {

class GeneralMidiUnit : public AudioUnit {
 public:
  static constexpr std::uint32_t kVolume = 0;  // global, 0..2, default 1
  // The sound font in use: $TOLVANE_GM_SOUNDFONT, else the first installed GM
  // font; empty when none is installed.
  static std::string soundFontPath();

  GeneralMidiUnit();
  ~GeneralMidiUnit() override;

  // The programs of the 16 channels ("GM1" and 16 bytes).
  std::int32_t classInfo(std::vector<std::uint8_t>* state) const override;
  std::int32_t setClassInfo(const std::vector<std::uint8_t>& state) override;
  std::int32_t parameterList(Scope scope, std::vector<ParameterInfo>* parameters) const override;
  std::int32_t parameter(std::uint32_t id, Scope scope, std::uint32_t element, float* value) const override;
  std::int32_t setParameter(std::uint32_t id, Scope scope, std::uint32_t element, float value) override;

 protected:
  std::int32_t doInitialize() override;
  void doUninitialize() override;
  std::int32_t render(const RenderContext& context, const FrameMidiEvent* events, std::uint32_t count) override;

 private:
  struct Synth;  // FluidSynth's objects, inside the unit layer
  static Synth* makeSynth(double sampleRate, const std::string& font);
  static void deleteSynth(Synth* synth);
  void apply(const FrameMidiEvent& event);
  Synth* synth_ = nullptr;
  std::atomic<float> volume_{1.0f};
  float appliedVolume_ = -1;  // render thread
  std::atomic<std::uint8_t> programs_[16] = {};
};

}  // namespace units
