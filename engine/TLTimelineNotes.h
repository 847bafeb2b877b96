#pragma once
// The notes of a take, in seconds, for everything that draws or times them:
// one packed buffer of fixed 12-byte records sorted by start, the first at 0.
// A list never changes once built, so it crosses threads freely and views may
// key cached drawings on its identity. Beats become seconds through the
// sequence's tempo map, with each track's offset added.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/midikit/MidiSequence.h"

struct TLTimelineNote {
  float start;     // seconds after the first note of the take
  float duration;  // seconds, never negative
  std::uint8_t note;
  std::uint8_t velocity;  // 1 to 127
  std::uint8_t zero[2];
};
static_assert(sizeof(TLTimelineNote) == 12, "timeline notes are 12 packed bytes");

class TLTimelineNotes {
 public:
  using Ptr = std::shared_ptr<const TLTimelineNotes>;

  // The one empty list (any thread).
  static Ptr tl_empty();
  // The notes of velocity above 0 of every track; the empty list without any.
  // Any thread, while nobody changes the sequence.
  static Ptr tl_notesFromSequence(const MidiSequence& sequence);
  // Reads and measures the file on a background queue, then calls `completion`
  // on the main queue with the list, or with null when the file cannot be
  // read, is empty or is not a Standard MIDI File.
  static void tl_load_completion(const std::string& path, std::function<void(Ptr)> completion);

  // Null for the empty list.
  const TLTimelineNote* notes() const { return my_data.empty() ? nullptr : my_data.data(); }
  std::uint64_t count() const { return count_; }
  double duration() const { return duration_; }
  std::uint8_t lowPitch() const { return lowPitch_; }
  std::uint8_t highPitch() const { return highPitch_; }

 private:
  TLTimelineNotes() = default;

  std::vector<TLTimelineNote> my_data;
  std::uint8_t lowPitch_ = 0, highPitch_ = 0;
  std::uint64_t count_ = 0;
  double duration_ = 0;
};

// A sequence measured in beats: its notes of velocity above 0, the earliest
// start and the latest end (all 0 without such a note).
struct TLRecordingScan {
  std::uint64_t count = 0;
  double firstBeat = 0;
  double lastBeat = 0;
};

TLRecordingScan TLRecordingScanNotes(const MidiSequence& sequence);
// Seconds of a beat through the sequence's tempo map; 0 when it cannot be timed.
double TLRecordingSeconds(const MidiSequence& sequence, double beat);
