/*
 * Manages the tracks of a sequence, measures it, and moves it between memory, bytes and files.
 * Conversion is left to StandardMidiFile and file access to the base helpers, with errors passed
 * back through the caller's string.
 */
#include "platform/midikit/MidiSequence.h"

#include <algorithm>

#include "platform/base/FileManager.h"
#include "platform/midikit/StandardMidiFile.h"

std::shared_ptr<MidiTrack> MidiSequence::addTrack() {
  tracks_.push_back(std::make_shared<MidiTrack>());
  return tracks_.back();
}

bool MidiSequence::removeTrack(const std::shared_ptr<MidiTrack>& track) {
  // Matches by pointer, not by content, so a different track with equal notes is not removed.
  auto it = std::find(tracks_.begin(), tracks_.end(), track);
  if (it == tracks_.end()) return false;
  tracks_.erase(it);
  return true;
}

double MidiSequence::lengthInBeats() const {
  double end = 0;
  // A track with offset 4 and length 8 ends at beat 12. Without tracks the result is 0.
  for (const auto& t : tracks_) end = std::max(end, t->offset() + t->lengthInBeats());
  return end;
}

std::size_t MidiSequence::bytesHeld() const {
  // The tracks are separate heap objects, so their own size is added below; tempoTrack_ is a
  // member and counts only what it holds.
  std::size_t held = tempoTrack_.bytesHeld() + tempos_.size() * (sizeof(MidiTempoEvent) + sizeof(double));
  for (const auto& t : tracks_) held += sizeof(MidiTrack) + t->bytesHeld();
  return held;
}

std::shared_ptr<MidiSequence> MidiSequence::sequenceWithData(std::span<const std::uint8_t> data, std::string* error) {
  return StandardMidiFile::read(data, error);
}

std::shared_ptr<MidiSequence> MidiSequence::sequenceWithFile(const std::string& path, std::string* error) {
  // Anything may be dropped into the recordings folder, a FIFO too: read only
  // regular files, without blocking, and nothing far larger than any take.
  std::string bytes;
  if (!base::readRegularFile(path, kMaxFileBytes, &bytes, error)) return nullptr;
  // A view of the string's bytes without a copy, so `bytes` must live until read returns.
  return StandardMidiFile::read(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error);
}

std::vector<std::uint8_t> MidiSequence::standardMidiFileData(std::string* error) const {
  std::vector<std::uint8_t> data;
  StandardMidiFile::write(*this, &data, error);
  return data;
}

bool MidiSequence::writeToFile(const std::string& path, std::string* error) const {
  std::vector<std::uint8_t> data;
  // The whole file is built in memory first, so a sequence that cannot be converted leaves an
  // existing file untouched.
  if (!StandardMidiFile::write(*this, &data, error)) return false;
  return base::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                   error);
}
