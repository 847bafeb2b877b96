#pragma once
// The toolkit's sequencer, over one sequence. It makes no sound of its own.
//
// Recording: after startRecording(beat, host time), commands handed in are
// placed by their host time stamps at the sequencer's tempo; only notes are
// stored (a note-on opens a note for its channel and number, the first note-off
// or note-on of velocity 0 of the same closes the first opened), in every
// record-enabled track. stop() ends the notes still held at the stop beat;
// pauseRecording() keeps them open, so their note-offs in a later run end them.
//
// Playback: play(beat) hands each track's commands, with the track's offset
// added, to that track's scheduler up to a look-ahead interval before their
// host time, stamped with it; it stops by itself at the end of the sequence
// (or of the length set). Nothing is prepared up front: the commands due are
// found from the position, with the tempo map's logarithmic look-ups, as time
// goes on, so play() costs one step per track and each command handed over
// the logarithm of the number of tracks. The sequence must not change while
// it plays.
//
// By default a thread of the sequencer does the handing over; with
// Driving::Manual nothing runs until service() is called (tests, on a clock of
// their own). stop() returns only once no scheduler call is running and none
// will come, so after it nothing of the old position is handed over; it waits
// for one batch of at most kMaxHandOver commands at the most.
//
// Main thread, except the schedulers, which run on the sequencer's thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/midikit/MidiCommand.h"
#include "platform/midikit/MidiSequence.h"
#include "platform/midikit/MidiTime.h"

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
  // The most commands one call of a scheduler is handed.
  static constexpr std::size_t kMaxHandOver = 4096;
  enum class Driving { OwnThread, Manual };

  // A null clock is the host clock.
  explicit MidiSequencer(std::shared_ptr<MidiSequence> sequence, std::shared_ptr<MidiClock> clock = nullptr,
                         Driving driving = Driving::OwnThread);
  ~MidiSequencer();
  MidiSequencer(const MidiSequencer&) = delete;
  MidiSequencer& operator=(const MidiSequencer&) = delete;

  const std::shared_ptr<MidiSequence>& sequence() const { return sequence_; }

  // Recording.
  void setTempo(double bpm);
  double tempo() const { return tempo_; }
  void setRecordEnabledTracks(std::vector<std::shared_ptr<MidiTrack>> tracks) { recordTracks_ = std::move(tracks); }
  // Called once for every note stored in the record-enabled tracks, right
  // after it was added to them, on the thread that recorded or stopped: what
  // an owner needs to follow the take without walking it.
  void setNoteRecordedHandler(std::function<void(const MidiNoteEvent&)> handler) { noteRecorded_ = std::move(handler); }
  void startRecording(double beat, std::uint64_t hostTime);
  void recordCommand(const MidiCommand& command);
  bool isRecording() const { return recording_; }
  // Stops recording; notes still held stay open for the next run.
  void pauseRecording() { recording_ = false; }
  // The notes held now, as notes ending at `untilBeat` (not before their start).
  std::vector<MidiNoteEvent> heldNotes(double untilBeat) const;
  // The beat of a host time in the current recording run.
  double beatForTimeStamp(std::uint64_t hostTime) const;

  // Playback. The scheduler is held weakly.
  void setCommandScheduler(const std::shared_ptr<MidiTrack>& track, std::weak_ptr<MidiCommandScheduler> scheduler);
  // Where playback ends, in beats; 0 for the end of the sequence.
  void setSequenceLength(double beats) { lengthOverride_ = beats > 0 ? beats : 0; }
  double sequenceLength() const { return lengthOverride_; }
  void play(double fromBeat);
  bool isPlaying() const { return playing_.load(); }
  double currentBeat() const;
  double maximumLookAheadInterval() const { return kLookAheadSeconds; }
  // Driving::Manual: hands over what is due by the clock's now plus the
  // look-ahead, and stops at the end. Same thread as play() and stop().
  void service();

  // Stops recording and playback.
  void stop();

 private:
  struct OpenNote {
    double beat;
    std::uint8_t velocity;
  };
  struct Playback;
  // After a hand-over: the end is reached, more comes later, or more is due now.
  enum class Step { Done, Later, Again };
  void stopPlayback();
  void run();
  // Hands over what is due by `now`, at most kMaxHandOver commands.
  Step serviceAt(std::uint64_t now);
  std::uint64_t hostAt(double beat) const;

  std::shared_ptr<MidiSequence> sequence_;
  std::shared_ptr<MidiClock> clock_;
  Driving driving_;

  double tempo_ = MidiSequence::kDefaultTempo;
  bool recording_ = false;
  double anchorBeat_ = 0;
  std::uint64_t anchorStamp_ = 0;
  std::vector<std::shared_ptr<MidiTrack>> recordTracks_;
  std::function<void(const MidiNoteEvent&)> noteRecorded_;
  std::map<int, std::vector<OpenNote>> open_;  // channel * 128 + note

  std::vector<std::pair<std::shared_ptr<MidiTrack>, std::weak_ptr<MidiCommandScheduler>>> schedulers_;
  std::unordered_map<const MidiTrack*, std::size_t> schedulerIndex_;
  double lengthOverride_ = 0;
  // Set by play() before the thread starts and only read while it plays.
  std::unique_ptr<Playback> playback_;
  double fromBeat_ = 0, fromSeconds_ = 0, endBeat_ = 0;
  std::uint64_t startHost_ = 0, endHost_ = 0;
  // Written by the sequencer's thread when it reaches the end.
  std::atomic<double> stoppedBeat_{0};
  std::atomic<bool> playing_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  std::thread thread_;
};
