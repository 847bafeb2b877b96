#pragma once
// Note lists for the timeline tests, built through a sequence at 60 beats per
// minute so that beats are seconds.

#include <initializer_list>

#include "engine/TLTimelineNotes.h"

namespace uitest {

struct TestNote {
  double start, duration;
  int pitch;
};

inline TLTimelineNotes::Ptr notesOf(std::initializer_list<TestNote> notes) {
  MidiSequence sequence;
  sequence.setOverallTempo(60);
  auto track = sequence.addTrack();
  for (const auto& n : notes)
    track->addNote(n.start, {0, static_cast<std::uint8_t>(n.pitch), 100, 0, n.duration});
  return TLTimelineNotes::tl_notesFromSequence(sequence);
}

}  // namespace uitest
