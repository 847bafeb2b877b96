#pragma once
// The toolkit's sequencer, over one sequence. It makes no sound of its own.
//
// Recording: after startRecording(beat, host time), commands handed in are
// placed by their host time stamps at the sequencer's tempo; only notes are
// stored (a note-on opens a note for its channel and number, the next note-off
// or note-on of velocity 0 of the same closes it), in every record-enabled
// track. stop() ends the notes still held at the stop beat.
//
// Playback: play(beat) starts a thread of the sequencer that hands each track's
// commands to that track's scheduler up to a look-ahead interval before their
// host time, stamped with it; it stops by itself at the end of the sequence.
//
// Main thread, except the schedulers, which run on the sequencer's thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midikit/MidiCommand.h"
#include "platform/midikit/MidiSequence.h"

class MidiCommandScheduler {
 public:
  virtual ~MidiCommandScheduler() = default;
  // Commands stamped with the host time they are due, up to the look-ahead
  // interval early. Called on the sequencer's thread.
  virtual void scheduleMIDICommands(const MidiCommandList& commands) = 0;
};

class MidiSequencer {
 public:
  static constexpr double kLookAheadSeconds = 0.1;

  explicit MidiSequencer(std::shared_ptr<MidiSequence> sequence);
  ~MidiSequencer();
  MidiSequencer(const MidiSequencer&) = delete;
  MidiSequencer& operator=(const MidiSequencer&) = delete;

  const std::shared_ptr<MidiSequence>& sequence() const { return sequence_; }

  // Recording.
  void setTempo(double bpm);
  double tempo() const { return tempo_; }
  void setRecordEnabledTracks(std::vector<std::shared_ptr<MidiTrack>> tracks) { recordTracks_ = std::move(tracks); }
  void startRecording(double beat, std::uint64_t hostTime);
  void recordCommand(const MidiCommand& command);
  bool isRecording() const { return recording_; }
  // The beat of a host time in the current recording run.
  double beatForTimeStamp(std::uint64_t hostTime) const;

  // Playback. The scheduler is held weakly.
  void setCommandScheduler(const std::shared_ptr<MidiTrack>& track, std::weak_ptr<MidiCommandScheduler> scheduler);
  // Where playback ends, in beats; 0 for the end of the sequence.
  void setSequenceLength(double beats) { lengthOverride_ = beats; }
  void play(double fromBeat);
  bool isPlaying() const { return playing_.load(); }
  double currentBeat() const;
  double maximumLookAheadInterval() const { return kLookAheadSeconds; }

  // Stops recording and playback.
  void stop();

 private:
  struct Timed {
    std::uint64_t hostTime;
    std::size_t scheduler;
    MidiCommandPtr command;
  };
  struct OpenNote {
    double beat;
    std::uint8_t velocity;
  };
  void stopPlayback();
  void run();

  std::shared_ptr<MidiSequence> sequence_;

  double tempo_ = MidiSequence::kDefaultTempo;
  bool recording_ = false;
  double anchorBeat_ = 0;
  std::uint64_t anchorStamp_ = 0;
  std::vector<std::shared_ptr<MidiTrack>> recordTracks_;
  std::map<int, std::vector<OpenNote>> open_;  // channel * 128 + note

  std::vector<std::pair<std::shared_ptr<MidiTrack>, std::weak_ptr<MidiCommandScheduler>>> schedulers_;
  double lengthOverride_ = 0;
  // Playback state: set before the thread starts, read by it.
  std::vector<Timed> timeline_;
  std::vector<std::weak_ptr<MidiCommandScheduler>> playSchedulers_;
  MidiSequence tempoMap_;
  double fromBeat_ = 0, endBeat_ = 0, stoppedBeat_ = 0;
  std::uint64_t startHost_ = 0, endHost_ = 0;
  std::atomic<bool> playing_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  std::thread thread_;
};
