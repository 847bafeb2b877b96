/*
 * Keeps notes and other events in two beat-sorted vectors, with the events' bytes in a third that
 * they index by offset and length. Adding keeps the order and raises the cached length, while
 * assign trusts the order it is given and measures the length afresh.
 */
#include "platform/midikit/MidiTrack.h"

#include <algorithm>
#include <cmath>

namespace {
template <class Event>
auto after(std::vector<Event>& events, double beat) {
  // Searches by beat alone, so events of equal beat keep their order of arrival; the list must
  // already be sorted.
  return std::upper_bound(events.begin(), events.end(), beat, [](double b, const Event& e) { return b < e.beat; });
}
}  // namespace

void MidiTrack::setOffset(double beats) {
  if (std::isfinite(beats)) offset_ = beats;
}

void MidiTrack::addNote(double beat, const MidiNoteMessage& note) {
  notes_.insert(after(notes_, beat), {beat, note});
  // A negative duration counts as zero here, though the note is stored unchanged.
  length_ = std::max(length_, beat + std::max(0.0, note.duration));
}

void MidiTrack::addCommand(double beat, const MidiCommand& command) {
  if (command.type() == MidiCommandType::SystemMessage) return;
  addEvent(beat,
           command.type() == MidiCommandType::SystemExclusive ? MidiTrackEvent::Kind::SystemExclusive
                                                               : MidiTrackEvent::Kind::Channel,
           command.bytes());
}

void MidiTrack::addEvent(double beat, MidiTrackEvent::Kind kind, std::span<const std::uint8_t> bytes,
                         std::uint8_t metaType) {
  MidiTrackEvent e;
  e.beat = beat;
  e.kind = kind;
  e.metaType = metaType;
  // Must be read before the bytes are appended: with 3 bytes held, a 2-byte event gets offset 3.
  // Bytes stay in arrival order, so inserting an event between others moves no data.
  e.offset = static_cast<std::uint32_t>(data_.size());
  e.length = static_cast<std::uint32_t>(bytes.size());
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  events_.insert(after(events_, beat), e);
  length_ = std::max(length_, beat);
}

void MidiTrack::assign(std::vector<MidiNoteEvent> notes, std::vector<MidiTrackEvent> events,
                       std::vector<std::uint8_t> data) {
  notes_ = std::move(notes);
  events_ = std::move(events);
  data_ = std::move(data);
  length_ = 0;
  // Every note is checked because an early one can end last: 8 beats from beat 0 outlast 1 beat
  // from beat 4.
  for (const auto& n : notes_) length_ = std::max(length_, n.beat + std::max(0.0, n.note.duration));
  if (!events_.empty()) length_ = std::max(length_, events_.back().beat);
}

// The track's offset survives clearing.
void MidiTrack::clear() {
  notes_.clear();
  events_.clear();
  data_.clear();
  length_ = 0;
}

std::size_t MidiTrack::bytesHeld() const {
  return notes_.capacity() * sizeof(MidiNoteEvent) + events_.capacity() * sizeof(MidiTrackEvent) + data_.capacity();
}
