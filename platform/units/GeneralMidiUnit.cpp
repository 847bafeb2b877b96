/*
 * Builds and frees the FluidSynth synthesizer behind the instrument, and keeps the state that
 * outlives it: the volume and the 16 channel programs, held in atomics. Initialising finds a sound
 * font, makes the synthesizer and replays the stored programs into it. After that the control
 * calls store values or send MIDI and leave it to the render to pass them on. Program changes that
 * arrive as MIDI land in the same array, so the saved state follows them.
 */
#include "platform/units/GeneralMidiSynth.h"

#include <cstdlib>
#include <filesystem>

#include "platform/units/FluidSynthLog.h"

namespace units {

namespace {
constexpr std::uint8_t kStateMagic[3] = {'G', 'M', '1'};
}  // namespace

// The caller owns the result and frees it with deleteSynth. Null means the library did not open,
// no synthesizer was made or the font did not load.
GeneralMidiUnit::Synth* GeneralMidiUnit::makeSynth(double sampleRate, const std::string& font) {
  const FluidSynthLibrary* fluid = FluidSynthLibrary::get();
  if (!fluid) return nullptr;
  // Installed before newSynth, so that messages from making the synthesizer and loading the font
  // are reported too.
  FluidSynthLog::install();
  auto* s = new Synth;
  s->fluid = fluid;
  s->settings = fluid->newSettings();
  fluid->settingsSetNum(s->settings, "synth.sample-rate", sampleRate);
  fluid->settingsSetInt(s->settings, "synth.threadsafe-api", 0);
  fluid->settingsSetInt(s->settings, "synth.cpu-cores", 1);
  fluid->settingsSetInt(s->settings, "synth.dynamic-sample-loading", 0);
  fluid->settingsSetNum(s->settings, "synth.gain", kGeneralMidiGain);
  // FluidSynth built with OpenMP loads a font's samples on a team of one
  // thread per core, which then idles for the rest of the run. One
  // synthesizer needs no team: the loading thread is held to one.
  if (fluid->ompSetNumThreads) fluid->ompSetNumThreads(1);
  s->synth = fluid->newSynth(s->settings);
  if (!s->synth || fluid->sfload(s->synth, font.c_str(), 1) == FLUID_FAILED) {
    deleteSynth(s);
    return nullptr;
  }
  return s;
}

// Takes null and the half-built object of a failed makeSynth. The synthesizer goes before the
// settings it was made from.
void GeneralMidiUnit::deleteSynth(Synth* s) {
  if (!s) return;
  if (s->synth) s->fluid->deleteSynth(s->synth);
  if (s->settings) s->fluid->deleteSettings(s->settings);
  delete s;
}

std::string GeneralMidiUnit::soundFontPath() {
  if (const char* env = std::getenv("TOLVANE_GM_SOUNDFONT"); env && *env) return env;
  for (const char* path : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                           "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
    if (std::filesystem::exists(path)) return path;
  return {};
}

GeneralMidiUnit::GeneralMidiUnit()
    : AudioUnit({kTypeMusicDevice, fourCC("dls "), kManufacturerSystem}, "General MIDI Instrument") {
  inputBuses_ = 0;
}

// Called directly because the base class's destructor can no longer reach this override.
GeneralMidiUnit::~GeneralMidiUnit() { doUninitialize(); }

std::int32_t GeneralMidiUnit::doInitialize() {
  const std::string font = soundFontPath();
  if (font.empty()) return status::kInvalidFile;
  Synth* s = makeSynth(outputFormat_.sampleRate, font);
  if (!s) return status::kInvalidFile;
  synth_ = s;
  // Outside the valid 0..2, so the first render sees a difference and sets the new synthesizer's
  // gain.
  appliedVolume_ = -1;
  // Non-zero entries come from setClassInfo or from program changes played before an earlier
  // uninitialise.
  for (int c = 0; c < 16; ++c)
    if (programs_[c].load()) s->fluid->programChange(s->synth, c, programs_[c].load());
  return status::kNoErr;
}

void GeneralMidiUnit::doUninitialize() {
  deleteSynth(synth_);
  synth_ = nullptr;
}

std::int32_t GeneralMidiUnit::classInfo(std::vector<std::uint8_t>* state) const {
  state->assign(kStateMagic, kStateMagic + 3);
  for (const auto& p : programs_) state->push_back(p.load());
  return status::kNoErr;
}

std::int32_t GeneralMidiUnit::setClassInfo(const std::vector<std::uint8_t>& state) {
  // The size is tested first, so the comparison cannot run past a short state: 3 tag bytes and 16
  // programs make 19.
  if (state.size() != 19 || !std::equal(kStateMagic, kStateMagic + 3, state.begin())) return status::kInvalidPropertyValue;
  // Every program is checked before the first is stored, so a refused state changes nothing.
  for (int c = 0; c < 16; ++c)
    if (state[3 + c] > 127) return status::kInvalidPropertyValue;
  for (std::uint8_t c = 0; c < 16; ++c) {
    programs_[c].store(state[3 + c]);
    // The render applies it; before initialising, doInitialize does.
    if (isInitialized()) sendMidiEvent({0, static_cast<std::uint8_t>(0xC0 | c), state[3 + c], 0});
  }
  return status::kNoErr;
}

std::int32_t GeneralMidiUnit::parameterList(Scope scope, std::vector<ParameterInfo>* parameters) const {
  parameters->clear();
  if (scope == Scope::Global) parameters->push_back({kVolume, "Volume", "", 0.0f, 2.0f, 1.0f});
  return status::kNoErr;
}

std::int32_t GeneralMidiUnit::parameter(std::uint32_t id, Scope scope, std::uint32_t, float* value) const {
  if (id != kVolume || scope != Scope::Global) return status::kInvalidParameter;
  *value = volume_.load();
  return status::kNoErr;
}

std::int32_t GeneralMidiUnit::setParameter(std::uint32_t id, Scope scope, std::uint32_t element, float value) {
  if (id != kVolume || scope != Scope::Global) return status::kInvalidParameter;
  // Written as a negation so that NaN is refused as well.
  if (!(value >= 0.0f && value <= 2.0f)) return status::kInvalidPropertyValue;
  volume_.store(value);
  notifyParameterChanged(id, scope, element, value);
  return status::kNoErr;
}

}  // namespace units
