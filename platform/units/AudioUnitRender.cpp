// The render-thread side of every unit: no locks, no allocation, no logging.
#include <algorithm>
#include <cstring>

#include "platform/units/AudioUnit.h"

namespace units {

namespace {

// Clears only the channels that have a buffer. The refusal paths of process() use it, so a refused
// render leaves zeros and not stale samples.
void silence(const RenderContext& context) {
  for (std::uint32_t c = 0; c < context.output.channelCount; ++c)
    if (context.output.channels[c]) std::memset(context.output.channels[c], 0, sizeof(float) * context.frames);
}

// Input bus 0 to the output, channel for channel; a mono input feeds every channel.
void passThrough(const RenderContext& context) {
  const AudioBus* in = context.inputBusCount > 0 ? &context.inputs[0] : nullptr;
  for (std::uint32_t c = 0; c < context.output.channelCount; ++c) {
    float* out = context.output.channels[c];
    if (!out) continue;
    const float* src = in && in->channelCount > 0 ? in->channels[std::min(c, in->channelCount - 1)] : nullptr;
    // An input channel may share the output's buffer; it is then already in place, and memcpy must
    // not be given overlapping memory.
    if (!src) std::memset(out, 0, sizeof(float) * context.frames);
    else if (src != out) std::memcpy(out, src, sizeof(float) * context.frames);
  }
}

}  // namespace

// Gives the frame of this period a nanosecond stamp falls on, or -1 when it belongs to a later
// period. Stamps at or before the start give 0, so late events land on the first frame. At 48000
// Hz and 480 frames the period lasts 10,000,000 ns: a stamp 2,500,000 ns in gives frame 120, one
// 10,000,000 ns in gives -1.
std::int64_t AudioUnit::frameForStamp(std::uint64_t stamp, const RenderContext& context) {
  if (stamp <= context.hostTime || context.frames == 0 || !(context.sampleRate > 0)) return 0;
  const double sinceStart = static_cast<double>(stamp - context.hostTime);
  const double period = context.frames * 1e9 / context.sampleRate;
  if (sinceStart >= period) return -1;
  const auto frame = static_cast<std::int64_t>(sinceStart * context.sampleRate / 1e9);
  return std::min<std::int64_t>(frame, context.frames - 1);
}

// process() empties the list before its PreRender notifications, so an event added from one of
// them joins the same period, while one added earlier is dropped. False means the list is full.
bool AudioUnit::addMidiEventAtFrame(const FrameMidiEvent& event) {
  if (eventCount_ >= kMaxEventsPerPeriod) return false;
  events_[eventCount_++] = event;
  return true;
}

void AudioUnit::runNotifies(RenderPhase phase, const RenderContext& context) {
  notifyEpoch_.fetch_add(1);
  for (auto& slot : notifies_)
    if (const NotifyRegistration* registration = slot.load())
      registration->notify(registration->userData, phase, context);
  notifyEpoch_.fetch_add(1);
}

std::int32_t AudioUnit::process(const RenderContext& context) {
  // Both refusals return before the notifications and the MIDI intake, so queued events stay
  // queued.
  if (!initialized_) {
    silence(context);
    return status::kUninitialized;
  }
  if (context.frames > maximumFrames_) {
    silence(context);
    return status::kTooManyFramesToProcess;
  }
  eventCount_ = 0;
  runNotifies(RenderPhase::PreRender, context);

  if (acceptsMidi()) {
    MidiEvent event;
    while (pendingCount_ < kMaxEventsPerPeriod && midi_.pop(event)) pending_[pendingCount_++] = event;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < pendingCount_; ++i) {
      const MidiEvent& e = pending_[i];
      const std::int64_t frame = frameForStamp(e.hostTime, context);
      // Events of a later period, or beyond the list's capacity, are packed to the front of
      // pending_ in their order. kept never passes i, so no unread entry is overwritten.
      if (frame < 0 || eventCount_ >= kMaxEventsPerPeriod) {
        pending_[kept++] = e;
        continue;
      }
      events_[eventCount_++] = {static_cast<std::uint32_t>(frame), e.status, e.data1, e.data2};
    }
    pendingCount_ = kept;
  }
  // Ordered by frame; events of one frame keep the order they came in.
  for (std::uint32_t i = 1; i < eventCount_; ++i) {
    const FrameMidiEvent e = events_[i];
    std::uint32_t at = i;
    while (at > 0 && events_[at - 1].frame > e.frame) {
      events_[at] = events_[at - 1];
      --at;
    }
    events_[at] = e;
  }
  // Events from addMidiEventAtFrame are not range-checked there. Clamping after the sort cannot
  // disturb the order.
  for (std::uint32_t i = 0; i < eventCount_; ++i)
    if (events_[i].frame >= context.frames) events_[i].frame = context.frames ? context.frames - 1 : 0;

  std::int32_t result = status::kNoErr;
  // A bypassed unit skips render(), so this period's events are discarded and the status stays
  // kNoErr.
  if (isBypassed() && canBypass()) passThrough(context);
  else result = render(context, events_, eventCount_);

  runNotifies(RenderPhase::PostRender, context);
  return result;
}

}  // namespace units
