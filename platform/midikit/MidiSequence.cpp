#include "platform/midikit/MidiSequence.h"

#include <algorithm>

#include "platform/base/FileManager.h"
#include "platform/midikit/StandardMidiFile.h"

std::shared_ptr<MidiTrack> MidiSequence::addTrack() {
  tracks_.push_back(std::make_shared<MidiTrack>());
  return tracks_.back();
}

bool MidiSequence::removeTrack(const std::shared_ptr<MidiTrack>& track) {
  auto it = std::find(tracks_.begin(), tracks_.end(), track);
  if (it == tracks_.end()) return false;
  tracks_.erase(it);
  return true;
}

void MidiSequence::setOverallTempo(double bpm) {
  if (!(bpm > 0)) return;
  tempos_ = {{0, bpm}};
}

void MidiSequence::addTempoEvent(double beat, double bpm) {
  if (!(bpm > 0) || !(beat >= 0)) return;
  auto at = std::upper_bound(tempos_.begin(), tempos_.end(), beat,
                             [](double b, const MidiTempoEvent& e) { return b < e.beat; });
  tempos_.insert(at, {beat, bpm});
}

double MidiSequence::tempoAtBeat(double beat) const {
  double bpm = kDefaultTempo;
  for (const auto& t : tempos_) {
    if (t.beat > beat) break;
    bpm = t.bpm;
  }
  return bpm;
}

double MidiSequence::secondsForBeat(double beat) const {
  double seconds = 0, at = 0, bpm = kDefaultTempo;
  for (const auto& t : tempos_) {
    if (t.beat >= beat) break;
    seconds += (t.beat - at) * 60.0 / bpm;
    at = t.beat;
    bpm = t.bpm;
  }
  return seconds + (beat - at) * 60.0 / bpm;
}

double MidiSequence::beatForSeconds(double seconds) const {
  double elapsed = 0, at = 0, bpm = kDefaultTempo;
  for (const auto& t : tempos_) {
    const double next = elapsed + (t.beat - at) * 60.0 / bpm;
    if (next >= seconds) break;
    elapsed = next;
    at = t.beat;
    bpm = t.bpm;
  }
  return at + (seconds - elapsed) * bpm / 60.0;
}

double MidiSequence::lengthInBeats() const {
  double end = 0;
  for (const auto& t : tracks_) end = std::max(end, t->lengthInBeats());
  return end;
}

std::shared_ptr<MidiSequence> MidiSequence::sequenceWithData(std::span<const std::uint8_t> data, std::string* error) {
  return StandardMidiFile::read(data, error);
}

std::shared_ptr<MidiSequence> MidiSequence::sequenceWithFile(const std::string& path, std::string* error) {
  // Anything may be dropped into the recordings folder, a FIFO too: read only
  // regular files, without blocking, and nothing far larger than any take.
  std::string bytes;
  if (!base::readRegularFile(path, kMaxFileBytes, &bytes, error)) return nullptr;
  return StandardMidiFile::read(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error);
}

std::vector<std::uint8_t> MidiSequence::standardMidiFileData() const { return StandardMidiFile::write(*this); }

bool MidiSequence::writeToFile(const std::string& path, std::string* error) const {
  const auto data = standardMidiFileData();
  return base::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                   error);
}
