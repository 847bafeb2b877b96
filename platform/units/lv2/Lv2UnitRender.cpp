// The render path of an LV2 plug-in. Runs on the render thread: no locks, no
// allocation, no logging. Everything it touches was made before the first
// render; the main side talks to it through atomics only.

#include <lv2/atom/util.h>

#include <algorithm>
#include <cstring>

#include "platform/units/lv2/Lv2UnitImpl.h"

namespace units::lv2 {
namespace {

void clear(float* buffer, std::uint32_t frames) { std::memset(buffer, 0, frames * sizeof(float)); }

void silenceOutputs(float* const* outputs, std::uint32_t outputCount, std::uint32_t frames) {
  for (std::uint32_t k = 0; k < outputCount; ++k) {
    if (outputs[k]) clear(outputs[k], frames);
  }
}

// A note-off, or a controller that ends every note or sound.
bool endsNotes(const Lv2MidiEvent& event) {
  const std::uint8_t kind = event.bytes[0] & 0xf0;
  return kind == 0x80 || (kind == 0x90 && event.bytes[2] == 0) ||
         (kind == 0xb0 && (event.bytes[1] == 120 || event.bytes[1] == 123));
}

// Keeps a held block's events for the next block that runs. When the room is
// full, what ends a note still gets in, in place of the oldest event that
// does not: a lost note-on is a wrong note, a lost note-off a stuck one.
void carry(Lv2Unit::Impl& d, const Lv2MidiEvent* events, std::uint32_t eventCount) {
  for (std::uint32_t i = 0; i < eventCount; ++i) {
    Lv2MidiEvent event = events[i];
    event.frame = 0;
    if (d.carriedCount < Lv2Unit::Impl::kMaxEvents) {
      d.carried[d.carriedCount++] = event;
      continue;
    }
    if (!endsNotes(event)) continue;
    std::uint32_t oldest = 0;
    while (oldest < d.carriedCount && endsNotes(d.carried[oldest])) ++oldest;
    if (oldest == d.carriedCount) continue;
    std::memmove(d.carried + oldest, d.carried + oldest + 1, (d.carriedCount - oldest - 1) * sizeof(Lv2MidiEvent));
    d.carried[d.carriedCount - 1] = event;
  }
}

// MIDI events into the sequence being forged, at their frames.
void appendMidi(Lv2Unit::Impl& d, std::uint32_t frames, const Lv2MidiEvent* events, std::uint32_t eventCount,
                std::uint32_t* last) {
  for (std::uint32_t i = 0; i < eventCount; ++i) {
    const Lv2MidiEvent& event = events[i];
    if (event.size == 0 || event.size > sizeof(event.bytes)) continue;
    // Sequences must not go back in time, and stay inside the block.
    const std::uint32_t at = std::min(std::max(event.frame, *last), frames - 1);
    *last = at;
    if (!lv2_atom_forge_frame_time(&d.forge, at)) return;
    if (!lv2_atom_forge_atom(&d.forge, event.size, d.midiEventUrid)) return;
    if (!lv2_atom_forge_write(&d.forge, event.bytes, event.size)) return;
  }
}

// An input sequence: the time position when it is news, then (on the MIDI
// input) the events carried from held blocks at the first frame and this
// block's at theirs.
void writeInput(Lv2Unit::Impl& d, Lv2Unit::Impl::AtomBuffer& buffer, bool midi, std::uint32_t frames,
                const Lv2MidiEvent* events, std::uint32_t eventCount, const Lv2Transport* tell) {
  lv2_atom_forge_set_buffer(&d.forge, reinterpret_cast<std::uint8_t*>(buffer.storage.get()), buffer.capacity);
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_sequence_head(&d.forge, &frame, 0);
  if (tell && buffer.time) forgeTimePosition(d.forge, d.timeUrids, *tell);
  if (midi) {
    std::uint32_t last = 0;
    appendMidi(d, frames, d.carried, d.carriedCount, &last);
    appendMidi(d, frames, events, eventCount, &last);
  }
  lv2_atom_forge_pop(&d.forge, &frame);
}

}  // namespace

void Lv2Unit::render(std::uint32_t frames, const float* const* inputs, std::uint32_t inputCount,
                     float* const* outputs, std::uint32_t outputCount, const Lv2MidiEvent* events,
                     std::uint32_t eventCount, const Lv2Transport* transport) {
  Impl& d = *impl_;
  d.rendering.store(true);
  if (d.held.load() || frames == 0 || frames > d.maximumFrames) {
    d.rendering.store(false, std::memory_order_release);
    carry(d, events, eventCount);
    silenceOutputs(outputs, outputCount, frames);
    return;
  }
  const bool tellTime = transport && d.takesTime &&
                        (!d.toldTime || transportIsNews(d.told, d.expectedBeat, *transport));

  for (std::uint32_t port : d.controlIn) d.controlBuffers[port] = d.controlValues[port].load(std::memory_order_relaxed);

  for (std::size_t i = 0; i < d.atoms.size(); ++i) {
    Impl::AtomBuffer& buffer = d.atoms[i];
    LV2_Atom_Sequence* sequence = buffer.sequence();
    if (buffer.input) {
      writeInput(d, buffer, int(i) == d.midiInBuffer, frames, events, eventCount, tellTime ? transport : nullptr);
    } else {
      // An output sequence starts as a chunk telling the plug-in how much room it has.
      sequence->atom.size = buffer.capacity - sizeof(LV2_Atom);
      sequence->atom.type = d.atomChunk;
    }
  }

  const bool hostBypass = d.bypassed.load(std::memory_order_relaxed) && d.enabledPort < 0;
  for (std::size_t k = 0; k < d.audioIn.size(); ++k) {
    const float* source = k < inputCount && inputs[k] ? inputs[k] : d.silence.data();
    if (d.inPlaceBroken && source != d.silence.data()) {
      std::memcpy(d.inputCopy[k].data(), source, frames * sizeof(float));
      source = d.inputCopy[k].data();
    }
    lilv_instance_connect_port(d.instance, d.audioIn[k], const_cast<float*>(source));
  }
  for (std::size_t k = 0; k < d.audioOut.size(); ++k) {
    float* target = !hostBypass && k < outputCount && outputs[k] ? outputs[k] : d.discard[k].data();
    lilv_instance_connect_port(d.instance, d.audioOut[k], target);
  }

  lilv_instance_run(d.instance, frames);
  d.worker.deliverResponses();
  d.carriedCount = 0;
  if (tellTime) {
    d.told = *transport;
    d.toldTime = true;
  }
  if (transport) d.expectedBeat = transport->beat + frames * transport->speed * transport->bpm / (60 * d.sampleRate);

  if (hostBypass) {
    // The plug-in still runs (its tails and held notes stay right); the dry input is heard.
    for (std::uint32_t k = 0; k < outputCount; ++k) {
      if (!outputs[k]) continue;
      const float* source = k < inputCount && inputs[k] ? inputs[k] : nullptr;
      if (!source && inputCount == 1 && inputs[0]) source = inputs[0];
      if (source == outputs[k]) continue;
      if (source) std::memcpy(outputs[k], source, frames * sizeof(float));
      else clear(outputs[k], frames);
    }
  } else {
    const std::uint32_t produced = static_cast<std::uint32_t>(d.audioOut.size());
    for (std::uint32_t k = produced; k < outputCount; ++k) {
      if (!outputs[k]) continue;
      if (produced == 1 && outputs[0]) std::memcpy(outputs[k], outputs[0], frames * sizeof(float));
      else clear(outputs[k], frames);
    }
  }

  for (std::uint32_t port : d.controlOut) d.controlValues[port].store(d.controlBuffers[port], std::memory_order_relaxed);
  // Release is enough here: the restore only needs to see the run finished.
  d.rendering.store(false, std::memory_order_release);
}

}  // namespace units::lv2
