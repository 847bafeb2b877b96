#pragma once
// The synthesizer's command queue: the base layer's bounded lock-free ring.
// Any thread pushes (never blocking; a full queue refuses); the render thread
// alone pops.

#include <cstdint>

#include "platform/base/MpscRing.h"

struct MidiSynthesizerEvent {
  std::uint64_t timeStamp = 0;  // host time; 0 = at once
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
};

using MidiSynthesizerQueue = base::MpscRing<MidiSynthesizerEvent>;
