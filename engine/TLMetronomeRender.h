#pragma once
// The metronome's click synthesis, for the audio render thread. It takes no
// lock, allocates nothing and calls nothing but sin, exp and the host clock.

#include <cstdint>

#include "engine/TLMetronomeState.h"

// The process's metronome state (the one the shared metronome sets).
extern TLMetronomeState tl_state;

// Host clock ticks per second.
inline constexpr double tl_ticks_per_second = 1e9;

// Adds the click into `count` mono buffers of `frames` floats (null entries are
// skipped) whose first frame plays out at `hostTime` (0: not known) at `rate`,
// and answers the largest absolute sample added (0: nothing added). Render
// thread; uses `tl_state`.
float TLMetronomeRender(float* const* buffers, std::uint32_t count, std::uint32_t frames, std::uint64_t hostTime,
                        double rate);

// The same on a state of the caller's (tests and benchmarks).
float tl_metronome_render(TLMetronomeState& state, float* const* buffers, std::uint32_t count, std::uint32_t frames,
                          std::uint64_t hostTime, double rate);
