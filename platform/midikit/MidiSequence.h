#pragma once
// A sequence: note tracks, a tempo map and the conductor track's other meta
// events (time signatures, names). Beats convert to seconds through the tempo
// map; without tempo events the tempo is 120. Reads and writes Standard MIDI
// Files (see StandardMidiFile). Not thread-safe: one owner at a time, or any
// number of readers while nobody changes it (a sequencer playing it reads it
// on its own thread).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/midikit/MidiTempoMap.h"
#include "platform/midikit/MidiTrack.h"

class MidiSequence {
 public:
  static constexpr double kDefaultTempo = MidiTempoMap::kDefaultTempo;

  const std::vector<std::shared_ptr<MidiTrack>>& tracks() const { return tracks_; }
  std::shared_ptr<MidiTrack> addTrack();
  bool removeTrack(const std::shared_ptr<MidiTrack>& track);
  // The conductor track's meta events other than tempo.
  MidiTrack& tempoTrack() { return tempoTrack_; }
  const MidiTrack& tempoTrack() const { return tempoTrack_; }

  const MidiTempoMap& tempoMap() const { return tempos_; }
  MidiTempoMap& tempoMap() { return tempos_; }
  // Tempo events in beat order.
  const std::vector<MidiTempoEvent>& tempoEvents() const { return tempos_.events(); }
  // Replaces every tempo event by one at beat 0. Tempos not above 0 are ignored.
  void setOverallTempo(double bpm) { tempos_.setOverallTempo(bpm); }
  void addTempoEvent(double beat, double bpm) { tempos_.addTempoEvent(beat, bpm); }
  double tempoAtBeat(double beat) const { return tempos_.tempoAtBeat(beat); }
  double secondsForBeat(double beat) const { return tempos_.secondsForBeat(beat); }
  double beatForSeconds(double seconds) const { return tempos_.beatForSeconds(seconds); }

  // The end of the longest track, its offset included.
  double lengthInBeats() const;
  // Bytes the tracks and the tempo map hold on the heap.
  std::size_t bytesHeld() const;

  // Standard MIDI File bytes and files; see StandardMidiFile.
  static std::shared_ptr<MidiSequence> sequenceWithData(std::span<const std::uint8_t> data, std::string* error);
  // Files larger than kMaxFileBytes are refused unread.
  static std::shared_ptr<MidiSequence> sequenceWithFile(const std::string& path, std::string* error);
  static constexpr std::uint64_t kMaxFileBytes = 16u << 20;
  // Empty, with the error, when the sequence cannot be written (StandardMidiFile::write).
  std::vector<std::uint8_t> standardMidiFileData(std::string* error = nullptr) const;
  // Written to a temporary file beside it, then renamed over it.
  bool writeToFile(const std::string& path, std::string* error) const;

 private:
  std::vector<std::shared_ptr<MidiTrack>> tracks_;
  MidiTrack tempoTrack_;
  MidiTempoMap tempos_;
};
