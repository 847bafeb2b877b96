#pragma once
// A track of a sequence: notes and other events placed in beats, each kind kept
// in beat order. Notes are stored whole (start, duration, release velocity), as
// a note-on paired with its note-off. Other channel messages, system-exclusive
// messages and meta events keep their bytes in one buffer of the track, so an
// event costs a fixed 24 bytes plus its bytes, and a track read from a file
// stays within a small multiple of the file's size.
//
// The offset, in beats, is added to every event of the track when it plays,
// is measured or is written. Not thread-safe: one owner at a time.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/midikit/MidiCommand.h"

struct MidiNoteMessage {
  std::uint8_t channel = 0;
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
  std::uint8_t releaseVelocity = 0;
  double duration = 0;  // beats
  bool operator==(const MidiNoteMessage&) const = default;
};

struct MidiNoteEvent {
  double beat = 0;
  MidiNoteMessage note;
  bool operator==(const MidiNoteEvent&) const = default;
};

// An event other than a note. Its bytes are the track's (MidiTrack::bytes).
struct MidiTrackEvent {
  enum class Kind : std::uint8_t { Channel, SystemExclusive, Meta };
  double beat = 0;
  Kind kind = Kind::Channel;
  std::uint8_t metaType = 0;  // Kind::Meta
  std::uint32_t offset = 0;   // into the track's bytes
  std::uint32_t length = 0;
};

class MidiTrack {
 public:
  const std::vector<MidiNoteEvent>& notes() const { return notes_; }
  const std::vector<MidiTrackEvent>& events() const { return events_; }
  // The message (Channel), F0..F7 (SystemExclusive) or the data (Meta).
  std::span<const std::uint8_t> bytes(const MidiTrackEvent& event) const {
    return {data_.data() + event.offset, event.length};
  }

  double offset() const { return offset_; }
  // Not finite values are ignored.
  void setOffset(double beats);

  // Each is placed after the events of its kind and beat already there.
  void addNote(double beat, const MidiNoteMessage& note);
  // A channel message or system-exclusive command; system messages are not kept.
  void addCommand(double beat, const MidiCommand& command);
  void addEvent(double beat, MidiTrackEvent::Kind kind, std::span<const std::uint8_t> bytes,
                std::uint8_t metaType = 0);
  void addMetaEvent(double beat, std::uint8_t type, std::span<const std::uint8_t> data) {
    addEvent(beat, MidiTrackEvent::Kind::Meta, data, type);
  }
  // Takes over lists already in beat order, as the file reader builds them.
  void assign(std::vector<MidiNoteEvent> notes, std::vector<MidiTrackEvent> events, std::vector<std::uint8_t> data);
  void clear();

  // The end of the last event, a note's end included, without the offset.
  // Kept as events are added, so asking costs nothing.
  double lengthInBeats() const { return length_; }
  // Bytes this track holds on the heap.
  std::size_t bytesHeld() const;

 private:
  std::vector<MidiNoteEvent> notes_;
  std::vector<MidiTrackEvent> events_;
  std::vector<std::uint8_t> data_;
  double offset_ = 0;
  double length_ = 0;
};
