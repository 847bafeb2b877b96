/*
 * Converts between beats and seconds over a piecewise constant tempo. Two parallel vectors hold
 * the events and the second at which each falls; edits keep them the same length and in order, so
 * a conversion finds the last event at or before its input by binary search and extends linearly
 * from there.
 */
#include "platform/midikit/MidiTempoMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
bool validTempo(double bpm) { return std::isfinite(bpm) && bpm > 0; }
}  // namespace

void MidiTempoMap::setOverallTempo(double bpm) {
  if (!validTempo(bpm)) return;
  events_ = {{0, bpm}};
  seconds_ = {0};
}

void MidiTempoMap::addTempoEvent(double beat, double bpm) {
  if (!validTempo(bpm) || !std::isfinite(beat) || beat < 0) return;
  // The first event beyond the beat, so a new event lands behind those of equal beat and is the
  // one that look-ups then find.
  auto at = std::upper_bound(events_.begin(), events_.end(), beat,
                             [](double b, const MidiTempoEvent& e) { return b < e.beat; });
  const auto index = static_cast<std::size_t>(at - events_.begin());
  events_.insert(at, {beat, bpm});
  seconds_.insert(seconds_.begin() + static_cast<std::ptrdiff_t>(index), 0);
  recomputeFrom(index);
}

// Each entry builds on the one before, so entries ahead of index stay valid and an append computes
// just one.
void MidiTempoMap::recomputeFrom(std::size_t index) {
  for (std::size_t i = index; i < events_.size(); ++i) {
    const double at = i ? events_[i - 1].beat : 0;
    const double bpm = i ? events_[i - 1].bpm : kDefaultTempo;
    // With events at beat 4 (60 bpm) and beat 8, the first falls at 4 * 60 / 120 = 2 s and the
    // second at 2 + 4 * 60 / 60 = 6 s.
    seconds_[i] = (i ? seconds_[i - 1] : 0) + (events_[i].beat - at) * 60.0 / bpm;
  }
}

double MidiTempoMap::tempoAtBeat(double beat) const {
  auto at = std::upper_bound(events_.begin(), events_.end(), std::max(beat, 0.0),
                             [](double b, const MidiTempoEvent& e) { return b < e.beat; });
  return at == events_.begin() ? kDefaultTempo : std::prev(at)->bpm;
}

double MidiTempoMap::secondsForBeat(double beat) const {
  if (!std::isfinite(beat)) return std::numeric_limits<double>::quiet_NaN();
  if (beat < 0) return beat * 60.0 / tempoAtBeat(0);
  // The last event at or before the beat.
  auto at = std::upper_bound(events_.begin(), events_.end(), beat,
                             [](double b, const MidiTempoEvent& e) { return b < e.beat; });
  if (at == events_.begin()) return beat * 60.0 / kDefaultTempo;
  const auto i = static_cast<std::size_t>(at - events_.begin()) - 1;
  return seconds_[i] + (beat - events_[i].beat) * 60.0 / events_[i].bpm;
}

double MidiTempoMap::beatForSeconds(double seconds) const {
  if (!std::isfinite(seconds)) return std::numeric_limits<double>::quiet_NaN();
  if (seconds < 0) return seconds * tempoAtBeat(0) / 60.0;
  // seconds_ never decreases because beats are sorted and tempos positive, which this search
  // relies on.
  auto at = std::upper_bound(seconds_.begin(), seconds_.end(), seconds);
  if (at == seconds_.begin()) return seconds * kDefaultTempo / 60.0;
  const auto i = static_cast<std::size_t>(at - seconds_.begin()) - 1;
  return events_[i].beat + (seconds - seconds_[i]) * events_[i].bpm / 60.0;
}
