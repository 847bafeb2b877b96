#pragma once
// The names of this process's threads as the system shows them (at most 15
// characters each). The threads that keep time are named for it: "tlm.render"
// (the audio render thread) and "tlm.midi-in" (the MIDI receive thread), so a
// test or a log line can tell whether one still runs. Any thread.

#include <string>
#include <vector>

namespace base {

inline constexpr char kRenderThreadName[] = "tlm.render";
inline constexpr char kMidiReceiveThreadName[] = "tlm.midi-in";

// Names the calling thread.
void nameCurrentThread(const char* name);
// One entry per live thread of the process, in the system's order.
std::vector<std::string> threadNamesOfThisProcess();

}  // namespace base
