// The General MIDI instrument's render-thread side: FluidSynth with its API
// lock off and its voices made beforehand; nothing here locks or allocates.
#include <cstring>

#include "platform/units/GeneralMidiSynth.h"

namespace units {

// Splits the status byte into kind and channel: 0x93 is a note-on for channel 3. It needs synth_
// set, so it may run only between doInitialize and doUninitialize.
void GeneralMidiUnit::apply(const FrameMidiEvent& e) {
  fluid_synth_t* s = synth_->synth;
  const FluidSynthLibrary& fluid = *synth_->fluid;
  const int channel = e.status & 0x0f;
  switch (e.status & 0xf0) {
    case 0x80: fluid.noteOff(s, channel, e.data1); break;
    case 0x90:
      // MIDI lets a note-on with velocity 0 stand for a note-off.
      if (e.data2 == 0) fluid.noteOff(s, channel, e.data1);
      else fluid.noteOn(s, channel, e.data1, e.data2);
      break;
    case 0xA0: fluid.keyPressure(s, channel, e.data1, e.data2); break;
    case 0xB0: fluid.cc(s, channel, e.data1, e.data2); break;
    case 0xC0:
      fluid.programChange(s, channel, e.data1);
      // Recorded so that classInfo saves it and the next doInitialize restores it.
      programs_[channel].store(e.data1, std::memory_order_relaxed);
      break;
    case 0xD0: fluid.channelPressure(s, channel, e.data1); break;
    // Joins two 7-bit halves, low half first: data1 0 and data2 64 give 8192, the centre of the
    // 14-bit range.
    case 0xE0: fluid.pitchBend(s, channel, e.data1 | (e.data2 << 7)); break;
    default: break;
  }
}

// Events must be in frame order and no later than the period's end. With 512 frames and events at
// 100, 100 and 300, the synthesizer writes 100, 200 and 212 frames, and both events at 100 are
// applied before the second stretch.
std::int32_t GeneralMidiUnit::render(const RenderContext& context, const FrameMidiEvent* events, std::uint32_t count) {
  const AudioBus& out = context.output;
  float* left = out.channels[0];
  float* right = out.channelCount > 1 ? out.channels[1] : out.channels[0];
  const float volume = volume_.load(std::memory_order_relaxed);
  if (volume != appliedVolume_) {
    synth_->fluid->setGain(synth_->synth, static_cast<float>(kGeneralMidiGain * volume));
    appliedVolume_ = volume;
  }
  // Render up to each event's frame, then apply it.
  std::uint32_t done = 0, next = 0;
  while (done < context.frames) {
    while (next < count && events[next].frame <= done) apply(events[next++]);
    // The loop above used up every event due by now, so until lies beyond done and each pass
    // advances.
    const std::uint32_t until = next < count ? events[next].frame : context.frames;
    synth_->fluid->writeFloat(synth_->synth, static_cast<int>(until - done), left, done, 1, right, done, 1);
    done = until;
  }
  while (next < count) apply(events[next++]);
  if (out.channelCount == 1) return status::kNoErr;
  for (std::uint32_t c = 2; c < out.channelCount; ++c) std::memcpy(out.channels[c], left, sizeof(float) * context.frames);
  return status::kNoErr;
}

}  // namespace units
