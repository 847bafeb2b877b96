#pragma once
// A track of a sequence: events placed in beats, kept in beat order. Notes are
// stored whole (start, duration, release velocity), as a note-on paired with
// its note-off; other channel messages, system-exclusive messages and meta
// events are stored as their bytes. Not thread-safe: one owner at a time.

#include <cstdint>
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

struct MidiTrackEvent {
  enum class Kind { Note, Channel, SystemExclusive, Meta };
  double beat = 0;
  Kind kind = Kind::Note;
  MidiNoteMessage note;             // Kind::Note
  std::uint8_t metaType = 0;        // Kind::Meta
  std::vector<std::uint8_t> bytes;  // the message (Channel), F0..F7 (SystemExclusive), the data (Meta)
  bool operator==(const MidiTrackEvent&) const = default;
};

class MidiTrack {
 public:
  const std::vector<MidiTrackEvent>& events() const { return events_; }
  // Inserted after the events of the same beat already there.
  void addEvent(MidiTrackEvent event);
  void addNote(double beat, const MidiNoteMessage& note);
  // A channel message or system-exclusive command; system messages are not kept.
  void addCommand(double beat, const MidiCommand& command);
  void addMetaEvent(double beat, std::uint8_t type, std::vector<std::uint8_t> data);
  void clear() { events_.clear(); }
  // The end of the last event, a note's end included.
  double lengthInBeats() const;

 private:
  std::vector<MidiTrackEvent> events_;
};
