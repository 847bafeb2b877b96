#pragma once
// One running LV2 plug-in: made and activated for a sample rate and a largest
// block, with its control ports as parameters, its presets, its state as text,
// bypass and latency. Everything but `render` runs on the main thread or the
// engine queue; `render` runs on the render thread alone and neither blocks,
// locks nor allocates (Lv2UnitRender.cpp).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/units/lv2/Lv2PluginInfo.h"

namespace units::lv2 {

class Lv2World;

struct Lv2Parameter {
  std::uint32_t id = 0;  // the control port's index
  std::string symbol;
  std::string name;
  std::string unit;  // the unit's symbol ("dB", "Hz"), may be empty
  float minimum = 0;
  float maximum = 1;
  float defaultValue = 0;
  bool toggled = false;
  bool integer = false;
  bool enumeration = false;
  bool logarithmic = false;
  std::vector<std::pair<float, std::string>> scalePoints;  // by value
};

struct Lv2Preset {
  std::string uri;
  std::string label;
};

// One MIDI message for the plug-in, at a frame of the block.
struct Lv2MidiEvent {
  std::uint32_t frame = 0;
  std::uint8_t size = 0;
  std::uint8_t bytes[3] = {};
};

// The host's musical position at a block's first frame, for plug-ins whose
// inputs take time:Position.
struct Lv2Transport {
  double bpm = 120;
  double beat = 0;  // since the transport started
  float beatsPerBar = 4;
  std::int32_t beatUnit = 4;
  float speed = 1;  // 1 playing, 0 stopped
  std::int64_t frame = 0;
};

class Lv2Unit {
 public:
  // Makes, restores the default state of, and activates an instance. Answers
  // null on failure with the reason in `error`.
  static std::unique_ptr<Lv2Unit> make(Lv2World& world, const std::string& pluginUri, double sampleRate,
                                       std::uint32_t maximumFrames, std::string* error);
  ~Lv2Unit();
  Lv2Unit(const Lv2Unit&) = delete;
  Lv2Unit& operator=(const Lv2Unit&) = delete;

  const Lv2PluginInfo& info() const;
  double sampleRate() const;
  std::uint32_t maximumFrames() const;

  // The input control ports, in port order; fixed for the unit's life.
  const std::vector<Lv2Parameter>& parameters() const;
  // The current value; NaN for an unknown id. Any thread.
  float parameterValue(std::uint32_t id) const;
  // Clamps to the range, takes effect at the next render and tells the
  // listener. False for an unknown id.
  bool setParameterValue(std::uint32_t id, float value);
  // Called with each changed parameter on the thread that changed it (a UI,
  // a preset, a state). Replacing the listener waits for a call in flight.
  using ParameterListener = std::function<void(std::uint32_t id, float value)>;
  void setParameterListener(ParameterListener listener);

  // The plug-in's own presets, sorted by label.
  std::vector<Lv2Preset> presets();
  bool applyPreset(const std::string& presetUri, std::string* error = nullptr);

  // The plug-in's state (ports and its own data) as Turtle text.
  std::optional<std::string> saveState();
  // Restores a state made by saveState for the same plug-in. Holds the render
  // for the length of the restore (the render outputs silence meanwhile).
  bool restoreState(const std::string& state, std::string* error = nullptr);

  // Effects can be bypassed (sound passes through unchanged); instruments cannot.
  bool canBypass() const;
  bool isBypassed() const;
  void setBypassed(bool bypassed);

  // The latency the plug-in reports, in frames (0 without a latency port).
  std::uint32_t latency() const;

  // Output control port values (meters, latency), by port index; NaN for others.
  float outputValue(std::uint32_t portIndex) const;

  // Render thread. `frames` up to maximumFrames; events ordered by frame, at
  // frames below `frames`. Plug-in input k reads inputs[k] (silence past
  // inputCount); outputs[k] gets plug-in output k (a mono plug-in fills every
  // output channel; missing outputs are silent). Inputs and outputs may be the
  // same buffers. A block the plug-in cannot run (a restore holds it) is
  // silent and its events reach the next block that runs, at its first frame.
  // A plug-in that takes the time position is told `transport` when it is new
  // to it (Lv2TimePosition.h); null: the host has no musical time.
  void render(std::uint32_t frames, const float* const* inputs, std::uint32_t inputCount, float* const* outputs,
              std::uint32_t outputCount, const Lv2MidiEvent* events, std::uint32_t eventCount,
              const Lv2Transport* transport = nullptr);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  explicit Lv2Unit(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace units::lv2
