#pragma once
// One installed LV2 plug-in as the scan found it: what it is, its component
// codes and what it offers the graph.

#include <cstdint>
#include <string>

namespace units::lv2 {

struct Lv2PluginInfo {
  enum class Kind {
    Instrument,   // "aumu": notes in, sound out
    Effect,       // "aufx": sound in, sound out
    MusicEffect,  // "aumf": sound and MIDI in, sound out
    MidiEffect,   // "aumi": MIDI in, MIDI out, no sound
  };

  std::string uri;
  std::string name;
  std::string makerName;  // project name, else author name; may be empty
  std::string makerUri;   // what the manufacturer code comes from
  std::string bundlePath;
  std::string binaryPath;  // the plug-in's shared library
  Kind kind = Kind::Effect;
  std::uint32_t type = 0;
  std::uint32_t subtype = 0;
  std::uint32_t manufacturer = 0;
  std::uint32_t audioInputs = 0;
  std::uint32_t audioOutputs = 0;
  bool midiInput = false;
  bool midiOutput = false;
  bool hasX11Ui = false;
};

}  // namespace units::lv2
