/*
 * Turns a parsed sequence into a sorted, packed list of notes in seconds, and measures its extent
 * in beats. Both passes skip notes of velocity 0 and add the track's offset to a note's beat. The
 * list is filled through a non-const pointer, then handed out as const. They differ on a beat the
 * tempo map cannot time: the list falls back to a fixed tempo, while the plain conversion gives 0.
 */
#include "engine/TLTimelineNotes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/base/GlobalQueue.h"
#include "platform/base/MainQueue.h"

namespace {

// A beat the tempo map cannot time counts at 120 beats per minute.
double secondsOr120(const MidiSequence& sequence, double beat) {
  const double seconds = sequence.secondsForBeat(beat);
  // Half a second a beat: beat 3 becomes 1.5 s. An infinite or NaN beat stays so, which is why
  // callers still check the result.
  return std::isfinite(seconds) ? seconds : beat * 0.5;
}

}  // namespace

TLTimelineNotes::Ptr TLTimelineNotes::tl_empty() {
  static const Ptr empty(new TLTimelineNotes());
  return empty;
}

TLTimelineNotes::Ptr TLTimelineNotes::tl_notesFromSequence(const MidiSequence& sequence) {
  std::size_t total = 0;
  // Counts velocity 0 notes too, so this is an upper bound; the spare room is given back after the
  // sort.
  for (const auto& track : sequence.tracks()) total += track->notes().size();
  auto list = std::shared_ptr<TLTimelineNotes>(new TLTimelineNotes());
  list->my_data.reserve(total);
  std::uint8_t low = 127, high = 0;
  double earliest = std::numeric_limits<double>::max(), latest = 0;
  for (const auto& track : sequence.tracks()) {
    const double offset = track->offset();
    for (const auto& e : track->notes()) {
      if ((e.note.velocity & 0x7F) == 0) continue;
      const double startBeat = e.beat + offset;
      const double endBeat = startBeat + std::max(e.note.duration, 0.0);
      const double startSec = secondsOr120(sequence, startBeat);
      const double endSec = secondsOr120(sequence, endBeat);
      // A note no tempo map can place is not drawn (and would break the sort).
      if (!std::isfinite(startSec)) continue;
      // An end that cannot be timed, or that falls before the start, gives length 0, so the note
      // keeps its place in the list.
      const double length = std::isfinite(endSec) ? std::max(endSec - startSec, 0.0) : 0.0;
      const auto note = static_cast<std::uint8_t>(e.note.note & 0x7F);
      list->my_data.push_back({static_cast<float>(startSec), static_cast<float>(length), note,
                               static_cast<std::uint8_t>(e.note.velocity & 0x7F), {0, 0}});
      low = std::min(low, note);
      high = std::max(high, note);
      earliest = std::min(earliest, startSec);
      latest = std::max(latest, startSec + length);
    }
  }
  if (list->my_data.empty()) return tl_empty();
  // Rounded to float just as the starts were, so the earliest note lands on exactly 0 and no other
  // goes below it.
  const auto first = static_cast<float>(earliest);
  for (auto& n : list->my_data) n.start -= first;
  std::sort(list->my_data.begin(), list->my_data.end(),
            [](const TLTimelineNote& a, const TLTimelineNote& b) { return a.start < b.start; });
  list->my_data.shrink_to_fit();
  list->count_ = list->my_data.size();
  // Measured to the latest end, not the last note's: notes at 2 to 6 s and 3 to 4 s start at 0 and
  // 1, and the duration is 4.
  list->duration_ = std::max(latest - earliest, 0.0);
  list->lowPitch_ = low;
  list->highPitch_ = high;
  return list;
}

void TLTimelineNotes::tl_load_completion(const std::string& path, std::function<void(Ptr)> completion) {
  base::globalQueue(base::Priority::UserInitiated).async([path, completion = std::move(completion)]() mutable {
    // Stays null if no sequence could be made; a file that parses but has no notes to show gives
    // the empty list instead, so the two can be told apart.
    Ptr list;
    if (auto sequence = MidiSequence::sequenceWithFile(path, nullptr)) list = tl_notesFromSequence(*sequence);
    base::MainQueue::shared().async([list = std::move(list), completion = std::move(completion)] { completion(list); });
  });
}

TLRecordingScan TLRecordingScanNotes(const MidiSequence& sequence) {
  TLRecordingScan scan;
  // Opposite extremes let the first counted note set both. With an offset of 2, a note at beat 1
  // lasting 0.5 spans 3 to 3.5.
  double first = std::numeric_limits<double>::max(), last = std::numeric_limits<double>::lowest();
  for (const auto& track : sequence.tracks())
    for (const auto& e : track->notes()) {
      if ((e.note.velocity & 0x7F) == 0) continue;
      const double start = e.beat + track->offset();
      ++scan.count;
      first = std::min(first, start);
      // A negative duration counts as 0, so an end never comes before its own start.
      last = std::max(last, start + std::max(e.note.duration, 0.0));
    }
  if (scan.count) scan.firstBeat = first, scan.lastBeat = last;
  return scan;
}

double TLRecordingSeconds(const MidiSequence& sequence, double beat) {
  const double seconds = sequence.secondsForBeat(beat);
  return std::isfinite(seconds) ? seconds : 0;
}
