#include "platform/midikit/MidiTrack.h"

#include <algorithm>

void MidiTrack::addEvent(MidiTrackEvent event) {
  auto at = std::upper_bound(events_.begin(), events_.end(), event.beat,
                             [](double beat, const MidiTrackEvent& e) { return beat < e.beat; });
  events_.insert(at, std::move(event));
}

void MidiTrack::addNote(double beat, const MidiNoteMessage& note) {
  MidiTrackEvent e;
  e.beat = beat;
  e.kind = MidiTrackEvent::Kind::Note;
  e.note = note;
  addEvent(std::move(e));
}

void MidiTrack::addCommand(double beat, const MidiCommand& command) {
  if (command.type() == MidiCommandType::SystemMessage) return;
  MidiTrackEvent e;
  e.beat = beat;
  e.kind = command.type() == MidiCommandType::SystemExclusive ? MidiTrackEvent::Kind::SystemExclusive
                                                               : MidiTrackEvent::Kind::Channel;
  auto b = command.bytes();
  e.bytes.assign(b.begin(), b.end());
  addEvent(std::move(e));
}

void MidiTrack::addMetaEvent(double beat, std::uint8_t type, std::vector<std::uint8_t> data) {
  MidiTrackEvent e;
  e.beat = beat;
  e.kind = MidiTrackEvent::Kind::Meta;
  e.metaType = type;
  e.bytes = std::move(data);
  addEvent(std::move(e));
}

double MidiTrack::lengthInBeats() const {
  double end = 0;
  for (const auto& e : events_)
    end = std::max(end, e.beat + (e.kind == MidiTrackEvent::Kind::Note ? e.note.duration : 0.0));
  return end;
}
