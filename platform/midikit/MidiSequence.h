#pragma once
// A sequence: note tracks, a tempo map and the conductor track's other meta
// events (time signatures, names). Beats convert to seconds through the tempo
// map; without tempo events the tempo is 120. Reads and writes Standard MIDI
// Files (see StandardMidiFile). Not thread-safe: one owner at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/midikit/MidiTrack.h"

struct MidiTempoEvent {
  double beat = 0;
  double bpm = 120;
  bool operator==(const MidiTempoEvent&) const = default;
};

class MidiSequence {
 public:
  static constexpr double kDefaultTempo = 120;

  const std::vector<std::shared_ptr<MidiTrack>>& tracks() const { return tracks_; }
  std::shared_ptr<MidiTrack> addTrack();
  bool removeTrack(const std::shared_ptr<MidiTrack>& track);
  // The conductor track's meta events other than tempo.
  MidiTrack& tempoTrack() { return tempoTrack_; }
  const MidiTrack& tempoTrack() const { return tempoTrack_; }

  // Tempo events in beat order.
  const std::vector<MidiTempoEvent>& tempoEvents() const { return tempos_; }
  // Replaces every tempo event by one at beat 0. Tempos not above 0 are ignored.
  void setOverallTempo(double bpm);
  void addTempoEvent(double beat, double bpm);
  double tempoAtBeat(double beat) const;
  double secondsForBeat(double beat) const;
  double beatForSeconds(double seconds) const;

  // The end of the longest track.
  double lengthInBeats() const;

  // Standard MIDI File bytes and files; see StandardMidiFile.
  static std::shared_ptr<MidiSequence> sequenceWithData(std::span<const std::uint8_t> data, std::string* error);
  // Files larger than kMaxFileBytes are refused unread.
  static std::shared_ptr<MidiSequence> sequenceWithFile(const std::string& path, std::string* error);
  static constexpr std::uint64_t kMaxFileBytes = 16u << 20;
  std::vector<std::uint8_t> standardMidiFileData() const;
  // Written to a temporary file beside it, then renamed over it.
  bool writeToFile(const std::string& path, std::string* error) const;

 private:
  std::vector<std::shared_ptr<MidiTrack>> tracks_;
  MidiTrack tempoTrack_;
  std::vector<MidiTempoEvent> tempos_;
};
