#pragma once
// A tempo map: tempo events in beat order and the seconds at each of them, so
// that beats and seconds convert in logarithmic time however many tempo
// changes a file holds. Before the first event, and without any, the tempo is
// 120; a negative beat runs at the tempo of beat 0. Tempos must be finite and
// above 0, beats finite and not below 0; anything else is ignored. A value
// type: copies share nothing, and reading from several threads is safe.

#include <cstddef>
#include <vector>

struct MidiTempoEvent {
  double beat = 0;
  double bpm = 120;
  bool operator==(const MidiTempoEvent&) const = default;
};

class MidiTempoMap {
 public:
  static constexpr double kDefaultTempo = 120;

  const std::vector<MidiTempoEvent>& events() const { return events_; }
  bool empty() const { return events_.empty(); }
  std::size_t size() const { return events_.size(); }

  // Replaces every event by one at beat 0.
  void setOverallTempo(double bpm);
  // After the events of the same beat already there; appending in beat order
  // costs constant time.
  void addTempoEvent(double beat, double bpm);
  void clear() { events_.clear(), seconds_.clear(); }

  double tempoAtBeat(double beat) const;
  // NaN for a beat or a time that is not finite.
  double secondsForBeat(double beat) const;
  double beatForSeconds(double seconds) const;

 private:
  void recomputeFrom(std::size_t index);

  std::vector<MidiTempoEvent> events_;
  std::vector<double> seconds_;  // seconds at events_[i].beat
};
