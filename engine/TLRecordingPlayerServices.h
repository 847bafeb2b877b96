#pragma once
// The time, timers, delivery and sequencers the take player runs on. In the
// program: the host clock, timers on the main queue, the delivery queue
// "com.zezev.tlm.recording-playback", the load queue
// "com.zezev.tlm.recording-load" and sequencers with threads of their own.
// Tests give the player services of their own, on a virtual clock, so that
// playback, seeks and the end play out without waiting.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/midikit/MidiCommand.h"
#include "platform/midikit/MidiSequencer.h"

// Where take playback enters the live path (the coordinator's
// qms_manager_midi_playback_commands): sounded, never recorded. Called on the
// delivery queue.
class TLRecordingPlaybackSink {
 public:
  virtual ~TLRecordingPlaybackSink() = default;
  virtual void qms_manager_midi_playback_commands(const MidiCommandList& commands) = 0;
};

class TLRecordingPlayerServices {
 public:
  // Releasing a handle (on the main thread) stops its timer: its task never
  // runs again.
  using Handle = std::shared_ptr<void>;

  virtual ~TLRecordingPlayerServices() = default;

  virtual std::shared_ptr<MidiClock> clock() = 0;
  // Runs `task` on the main thread every `seconds`, the first one period from now.
  virtual Handle every(double seconds, std::function<void()> task) = 0;
  // Runs `task` once on the main thread, `seconds` from now.
  virtual Handle after(double seconds, std::function<void()> task) = 0;
  // Runs `task` on the one serial delivery queue once the clock reaches
  // `hostTime` (at once when it has): tasks run one at a time, by their time
  // and, at one time, in the order they were handed in. Any thread.
  virtual void deliverAt(std::uint64_t hostTime, std::function<void()> task) = 0;
  // A sequencer for a take, on this clock. Any thread.
  virtual std::shared_ptr<MidiSequencer> makeSequencer(std::shared_ptr<MidiSequence> sequence) = 0;
  // Runs `task` on the one serial load queue, off the main thread. Any thread.
  virtual void offMain(std::function<void()> task) = 0;
  // Runs `task` on the main thread soon. Any thread.
  virtual void onMain(std::function<void()> task) = 0;

  // The program's: host clock, main queue, a delivery thread of high
  // priority, a serial queue for loads.
  static std::shared_ptr<TLRecordingPlayerServices> host();
};
