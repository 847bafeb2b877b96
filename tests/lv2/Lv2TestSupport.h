#pragma once
// The plug-ins the LV2 tests use: Debian's mda-lv2 bundle with LV2's own
// bundles (which define the plug-in classes), plus bundles a test writes.

#include <cstdint>
#include <string>

namespace lv2test {

constexpr const char* kPiano = "http://drobilla.net/plugins/mda/Piano";
constexpr const char* kEPiano = "http://drobilla.net/plugins/mda/EPiano";
constexpr const char* kJX10 = "http://drobilla.net/plugins/mda/JX10";
constexpr const char* kDelay = "http://drobilla.net/plugins/mda/Delay";
constexpr const char* kMissingBinary = "urn:tolvane:test:missing-binary";
constexpr const char* kCannotStart = "urn:tolvane:test:cannot-start";
constexpr const char* kNeedsInstanceAccess = "urn:tolvane:test:needs-instance-access";
// The suite's own plug-in (tests/lv2/probe): audio through, and on its output
// control ports the last time position it was sent (-1 before any) and the
// MIDI events of its last run.
constexpr const char* kTimeProbe = "urn:tolvane:test:time-probe";
namespace probe {
enum Port : std::uint32_t { kBpm = 3, kBeat, kBar, kBarBeat, kSpeed, kPositions, kMidiEvents, kFrame };
}
// The folder holding the probe's bundle, for an LV2 path.
std::string probePath();

// An LV2 path of mda.lv2, the bundles of LV2 itself (core, atom, midi, ...) and `extra` (when given).
std::string mdaPath(const std::string& extra = {});
// A folder in the test's temporary root holding one bundle: an instrument
// whose binary is not there. Answers the folder (for an LV2 path).
std::string writeMissingBinaryBundle();
// Folders (an LV2 path) of two effects whose library is a real one that does
// not hold them (mda's Piano): kCannotStart, which the scan lists but whose
// instance cannot be made, and kNeedsInstanceAccess, which also requires a
// feature this host does not give.
std::string writeUnstartableBundles();
// A folder holding one bundle named `name` with a manifest and `pluginTurtle`
// (prefixes atom, doap, lv2 and midi are declared). Answers the folder.
std::string writeBundle(const std::string& name, const std::string& pluginUri, const std::string& pluginTurtle);
// Root mean square of a buffer.
double rms(const float* samples, std::size_t count);

}  // namespace lv2test
