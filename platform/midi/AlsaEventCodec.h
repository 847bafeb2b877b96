#pragma once
// Translation between MIDI bytes and ALSA sequencer events, as pure functions.
// The event is described here in the sequencer's own terms (its type numbers
// and fields) without the ALSA headers, so the translation is tested without a
// kernel; AlsaMidiServices.cpp copies it to and from snd_seq_event_t.

#include <cstdint>
#include <span>
#include <vector>

namespace midi::alsa {

// The values of the sequencer's SND_SEQ_EVENT_* constants (checked against them).
enum class SeqEventType : std::uint8_t {
  Note = 5,
  NoteOn = 6,
  NoteOff = 7,
  KeyPress = 8,
  Controller = 10,
  PgmChange = 11,
  ChanPress = 12,
  PitchBend = 13,
  Control14 = 14,
  NonRegParam = 15,
  RegParam = 16,
  SongPos = 20,
  SongSel = 21,
  QFrame = 22,
  Start = 30,
  Continue = 31,
  Stop = 32,
  Clock = 36,
  Tick = 37,
  TuneRequest = 40,
  Reset = 41,
  Sensing = 42,
  Sysex = 130,
};

struct SeqEvent {
  SeqEventType type = SeqEventType::NoteOn;
  std::uint8_t channel = 0;
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;  // also the pressure of KeyPress
  std::uint32_t param = 0;    // controller or parameter number
  std::int32_t value = 0;     // controller value, program, pressure, bend -8192..8191, song position
  std::vector<std::uint8_t> sysex;  // the bytes of a Sysex event, F0 and F7 included where present

  bool operator==(const SeqEvent&) const = default;
};

// The MIDI bytes of one event (empty for events that carry no MIDI message).
std::vector<std::uint8_t> bytesFromEvent(const SeqEvent& event);
// The same into `out`, which keeps its capacity: the receive thread reuses one
// buffer and allocates nothing per event.
void bytesFromEvent(const SeqEvent& event, std::vector<std::uint8_t>& out);

// The events for a run of MIDI bytes: running status is followed, real-time
// bytes inside a message become events of their own, a system-exclusive message
// (or the piece of one a packet holds) becomes one Sysex event, and an
// incomplete message at the end is dropped.
std::vector<SeqEvent> eventsFromBytes(std::span<const std::uint8_t> bytes);

}  // namespace midi::alsa
