#pragma once
// The plain types of the unit layer: four-character codes, component
// descriptions and their identity text, scopes, statuses, stream formats,
// parameters, presets, MIDI events and the buffers a render works on.

#include <cstdint>
#include <string>

namespace units {

// A four-character code, first character in the most significant byte.
using FourCC = std::uint32_t;
constexpr FourCC fourCC(const char (&code)[5]) {
  return (FourCC(std::uint8_t(code[0])) << 24) | (FourCC(std::uint8_t(code[1])) << 16) |
         (FourCC(std::uint8_t(code[2])) << 8) | FourCC(std::uint8_t(code[3]));
}
// The four characters, most significant byte first (unprintable bytes kept).
std::string fourCCText(FourCC code);

// Component types.
inline constexpr FourCC kTypeOutput = fourCC("auou");
inline constexpr FourCC kTypeMusicDevice = fourCC("aumu");
inline constexpr FourCC kTypeEffect = fourCC("aufx");
inline constexpr FourCC kTypeMusicEffect = fourCC("aumf");
inline constexpr FourCC kTypeMixer = fourCC("aumx");
inline constexpr FourCC kTypeFormatConverter = fourCC("aufc");
inline constexpr FourCC kManufacturerSystem = fourCC("appl");

// Component flags.
inline constexpr std::uint32_t kComponentFlagSandboxSafe = 2;
inline constexpr std::uint32_t kComponentFlagIsV3 = 4;
inline constexpr std::uint32_t kComponentFlagRequiresAsyncInstantiation = 8;

struct ComponentDescription {
  FourCC type = 0;
  FourCC subType = 0;
  FourCC manufacturer = 0;
  std::uint32_t flags = 0;
  std::uint32_t flagsMask = 0;
  // Type, subtype and manufacturer match; a 0 in `pattern` matches anything.
  static bool matches(const ComponentDescription& pattern, const ComponentDescription& candidate);
};

// "type-subtype-manufacturer" as three four-character codes: the system's
// General MIDI instrument is "aumu-dls -appl".
std::string componentIdentity(const ComponentDescription& description);

// Statuses: 0 is success; failures use the unit layer's usual negative codes.
namespace status {
inline constexpr std::int32_t kNoErr = 0;
inline constexpr std::int32_t kInvalidProperty = -10879;
inline constexpr std::int32_t kInvalidParameter = -10878;
inline constexpr std::int32_t kInvalidElement = -10877;
inline constexpr std::int32_t kNoConnection = -10876;
inline constexpr std::int32_t kFailedInitialization = -10875;
inline constexpr std::int32_t kTooManyFramesToProcess = -10874;
inline constexpr std::int32_t kInvalidFile = -10871;
inline constexpr std::int32_t kFormatNotSupported = -10868;
inline constexpr std::int32_t kUninitialized = -10867;
inline constexpr std::int32_t kInvalidScope = -10866;
inline constexpr std::int32_t kPropertyNotWritable = -10865;
inline constexpr std::int32_t kCannotDoInCurrentContext = -10863;
inline constexpr std::int32_t kInvalidPropertyValue = -10851;
inline constexpr std::int32_t kInstanceTimedOut = -66754;
inline constexpr std::int32_t kInstanceInvalidated = -66749;
inline constexpr std::int32_t kInvalidGraph = -10860;  // a node or connection the graph does not hold
}  // namespace status

enum class Scope : std::uint32_t { Global = 0, Input = 1, Output = 2 };

// Every buffer of the unit layer is non-interleaved 32-bit float; a format is
// only a rate and a channel count.
struct StreamFormat {
  double sampleRate = 44100;
  std::uint32_t channels = 2;
  bool operator==(const StreamFormat&) const = default;
};

// Parameter flags.
inline constexpr std::uint32_t kParameterReadable = 1u << 30;
inline constexpr std::uint32_t kParameterWritable = 1u << 31;
inline constexpr std::uint32_t kParameterToggle = 1u << 0;
inline constexpr std::uint32_t kParameterInteger = 1u << 1;
inline constexpr std::uint32_t kParameterLogarithmic = 1u << 2;

struct ParameterInfo {
  std::uint32_t id = 0;
  std::string name;
  std::string unitName;  // "dB", "Hz"; may be empty
  float minValue = 0;
  float maxValue = 1;
  float defaultValue = 0;
  std::uint32_t flags = kParameterReadable | kParameterWritable;
};

// A preset the unit ships with (number >= 0), or one the user made (number < 0).
struct FactoryPreset {
  std::int32_t number = 0;
  std::string name;
};

// One channel-voice message for a music device, stamped with the host time it
// was played at (0: as soon as possible).
struct MidiEvent {
  std::uint64_t hostTime = 0;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
};

// A MIDI message placed at a frame of the period being rendered.
struct FrameMidiEvent {
  std::uint32_t frame = 0;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
};

// One bus: `channelCount` non-interleaved float buffers of the period's frames.
struct AudioBus {
  float* const* channels = nullptr;
  std::uint32_t channelCount = 0;
};

// What one render call gets. `hostTime` is the host time (ns) at which the
// render of this period is due on the output's steady timeline: periods follow
// one another at exactly frames / sampleRate, and the period covers
// [hostTime, hostTime + period). MIDI stamped within it is placed at its frame;
// MIDI stamped before it (a key just played) at frame 0, so a live note is
// heard at the start of the next period rendered, plus the output's fixed
// delay. `playOutHostTime` is when the period's first frame is heard.
struct RenderContext {
  std::uint64_t hostTime = 0;
  std::uint64_t playOutHostTime = 0;
  std::uint32_t frames = 0;
  double sampleRate = 0;
  const AudioBus* inputs = nullptr;  // one per input bus; a bus with no channels is silent
  std::uint32_t inputBusCount = 0;
  AudioBus output;                   // output bus 0; the unit writes every channel
};

// The host's musical time, answered to units that ask (tempo-synced effects).
// Every procedure is called on the render thread, answers for the period being
// rendered, never blocks, fills only the answers whose places it is given
// (null places are skipped) and returns false when it has no answer.
struct HostCallbacks {
  void* userData = nullptr;
  // The beat at the period's first frame (0 where the transport started) and
  // the tempo in beats per minute.
  bool (*beatAndTempo)(void* userData, double* currentBeat, double* currentTempo) = nullptr;
  // Frames from the period's first frame to the next beat (0 on a beat), the
  // time signature, and the beat the current bar started on.
  bool (*musicalTimeLocation)(void* userData, std::uint32_t* framesToNextBeat, float* timeSignatureNumerator,
                              std::uint32_t* timeSignatureDenominator, double* currentMeasureDownBeat) = nullptr;
  // Whether the transport plays, whether that changed, the frame of the
  // period's first frame on the time line, and the cycle (loop) if any.
  bool (*transportState)(void* userData, bool* isPlaying, bool* transportStateChanged, double* currentFrame,
                         bool* isCycling, double* cycleStartBeat, double* cycleEndBeat) = nullptr;
  bool operator==(const HostCallbacks&) const = default;
};

}  // namespace units
