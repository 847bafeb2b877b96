#pragma once
// The session take's file and its writes. The main thread hands over only what
// changed since its last hand-over (the notes recorded since, the tempo map
// when it changed); the disk queue keeps its own copy of the take, makes the
// Standard MIDI File's bytes from it and writes them, so the main thread's
// share of a save does not grow with the take.
//
// The file is never one that existed before: the first write claims the first
// free name of "NAME", "NAME (2).EXT", "NAME (3).EXT", ...; every write is
// atomic. Any thread; the writes run on the disk queue, in the order handed over.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/midikit/MidiSequence.h"

class TLMIDIRecorderDisk : public std::enable_shared_from_this<TLMIDIRecorderDisk> {
 public:
  // What changed in the take since the last hand-over.
  struct Change {
    // In the order the sequencer stored them, so the copy places each where
    // the take did.
    std::vector<MidiNoteEvent> notes;
    // Every tempo event, when any changed.
    std::optional<std::vector<MidiTempoEvent>> tempos;
  };

  TLMIDIRecorderDisk(std::uint16_t resolution) : resolution_(resolution) {}

  // The name asked for; the one shown until the first write is the first free now.
  void setRequestedPath(const std::string& path);
  // The take's file: empty before a name was asked for.
  std::string path() const;
  // The last write did not reach the disk.
  bool failed() const;
  // A write of the take reached the disk in this run.
  bool savedOnce() const;
  // Why the last write did not reach the disk, in the user's words; empty
  // when it did.
  std::string failure() const;
  // Called on the disk queue with the reason when a write fails after the
  // last one reached the disk (or none was tried yet).
  void setFailureHandler(std::function<void(const std::string&)> handler);
  // Queues the change and a write of the whole take with it; writes asked for
  // while one is queued are folded into it.
  void write(Change change);

 private:
  void run();
  // `tried` is the file the write went to.
  bool writeBytes(const std::string& bytes, std::string* error, std::string* tried);

  const std::uint16_t resolution_;
  mutable std::mutex mutex_;
  std::string requested_;
  int index_ = 1;          // of the name in use
  bool claimed_ = false;   // the file at that name is ours
  std::optional<Change> pending_;
  bool queued_ = false;
  bool failed_ = false;
  std::string failure_;
  std::function<void(const std::string&)> failureHandler_;
  // The disk queue's copy of the take; touched only there.
  MidiSequence take_;
  std::shared_ptr<MidiTrack> track_ = take_.addTrack();
};
