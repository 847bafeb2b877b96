#include "platform/midikit/MidiSequence.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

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
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return StandardMidiFile::read(data, error);
}

std::vector<std::uint8_t> MidiSequence::standardMidiFileData() const { return StandardMidiFile::write(*this); }

bool MidiSequence::writeToFile(const std::string& path, std::string* error) const {
  const auto data = standardMidiFileData();
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      if (error) *error = "cannot write " + temporary + ": " + std::strerror(errno);
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (error) *error = "cannot rename " + temporary + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
