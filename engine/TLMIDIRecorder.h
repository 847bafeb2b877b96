#pragma once
// The always-on session recorder: everything played during one launch goes
// into one Standard MIDI File in the recordings folder, with no user action.
// The MIDI engine hands it every batch it sends to the instrument or to the
// external MIDI output, and every tempo the project sets.
//
// It pauses when nothing has been played for a whole save period (never while
// a note is held), shortens the silence of a pause to at most 10 seconds in the
// take, writes the whole take every 10 seconds when it changed, and tells the
// interface when its notes changed ("TLMIDIRecorderNotesDidChange", object the
// recorder, on the main thread, at most once per 250 ms). When the run ends,
// tl_finish ends the notes still held and writes the take, so the last
// seconds played are kept.
//
// The take's file is never one that existed before: when the name is taken (an
// older take of the same launch number, another instance), the first free
// "NAME (2).midi", "NAME (3).midi", ... is used. Every write is atomic (a
// hidden temporary file renamed over the take) and runs on the disk queue; the
// main thread hands over only what changed since the last save.
//
// Main thread, except tl_record (any thread but the render thread), which
// only stamps and copies the batch before handing it to the main thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/QMSMIDIEngine.h"
#include "engine/TLMIDIRecorderClock.h"
#include "engine/TLMIDIRecorderDisk.h"
#include "engine/TLTimelineNotes.h"
#include "platform/midikit/MidiCommand.h"
#include "platform/midikit/MidiSequencer.h"

inline constexpr char TLMIDIRecorderNotesDidChange[] = "TLMIDIRecorderNotesDidChange";
// A save of the take failed after the last one reached the disk (or was the
// first): object the recorder, on the main thread. tl_save_failure says why.
inline constexpr char TLMIDIRecorderSaveDidFail[] = "TLMIDIRecorderSaveDidFail";

class TLMIDIRecorder : public QMSMIDIEngineRecorder, public std::enable_shared_from_this<TLMIDIRecorder> {
 public:
  static constexpr double kSaveSeconds = 10;
  static constexpr double kSaveLeewaySeconds = 1;
  static constexpr double kLongestGapSeconds = 10;
  static constexpr double kNoticeSeconds = 0.25;
  static constexpr double kDefaultTempo = 120;
  // Ticks per beat of the take's file: a tick is under 2 ms down to 16 bpm, so
  // every time written (rounded to its tick) is within a millisecond of when it
  // was played.
  static constexpr std::uint16_t kResolution = 1920;

  // Always made through std::make_shared (its timers hold it weakly). Null
  // clock: the host clock with main-queue timers.
  explicit TLMIDIRecorder(std::shared_ptr<TLMIDIRecorderClock> clock = nullptr);
  ~TLMIDIRecorder() override;
  TLMIDIRecorder(const TLMIDIRecorder&) = delete;
  TLMIDIRecorder& operator=(const TLMIDIRecorder&) = delete;

  // The one recorder of the run, made on first use. Any thread.
  static const std::shared_ptr<TLMIDIRecorder>& shared();

  // Starts the take on that file (or the first free name after it); later
  // calls change nothing.
  void tl_start_with_file(const std::string& path) override;
  // Any thread but the render thread. Commands without a time stamp are stamped
  // now. Batches are recorded in the order they were handed in.
  void tl_record(const MidiCommandList& commands) override;
  void tl_set_tempo(double bpm) override;
  // Writes the take when it changed since the last write (once anything was
  // recorded), with every batch handed in before the call on any thread.
  // Returns at once; the write runs on the disk queue.
  void tl_save();
  // Waits until the writes asked for so far are done.
  void tl_wait_until_saved();
  // The run ends: notes still held end now, and the take is written; returns
  // once the write is done (tl_save_failure says whether it reached the disk).
  void tl_finish();
  // Why the last write of the take did not reach the disk, in the user's
  // words ("Tolvane cannot write “session_3.midi” in the folder “…”: …"); empty
  // when it did. Any thread.
  std::string tl_save_failure() const;
  // A write of the take reached the disk in this run. Any thread.
  bool tl_saved_once() const;

  // The take's file; empty before the start. May move on to a free name at the
  // first write when another file took the name meanwhile. Any thread.
  std::string tl_current_file() const;
  // The completed notes of the take for the views (a held note joins once it
  // is released); the same list until a change notice is asked for.
  TLTimelineNotes::Ptr tl_notes();
  // The sequence being recorded (null before the start).
  std::shared_ptr<const MidiSequence> tl_sequence() const;
  bool tl_is_recording() const { return sequencer && sequencer->isRecording(); }
  // Change notices asked for so far.
  std::uint64_t tl_revision() const { return revision; }

 private:
  struct Inbox;

  void tl_run_from_stamp(double beat, std::uint64_t stamp);
  double tl_beat_at(std::uint64_t stamp) const;
  void tl_tick();
  void tl_changed();
  void tl_record_on_main(const MidiCommandList& commands);
  // Records what other threads handed in, in order. Main thread.
  void qmi_drain_inbox();

  std::shared_ptr<TLMIDIRecorderClock> clock_;
  bool noteRegistered = false;
  bool hasContent = false;
  bool changePosted = false;
  std::unique_ptr<MidiSequencer> sequencer;
  std::shared_ptr<MidiTrack> track;
  TLMIDIRecorderClock::Handle monitor;
  TLMIDIRecorderClock::Handle notice;
  double tempo = 0;
  double anchorBeat = 0;
  std::uint64_t anchorStamp = 0;
  double lastBeat = 0;
  std::uint64_t lastStamp = 0;
  std::uint64_t revision = 0;
  // Counts changes of the sequence itself; a save writes only when it moved.
  std::uint64_t contentRevision = 0;
  std::optional<std::uint64_t> savedRevision;
  std::uint64_t notesRevision = 0;
  TLTimelineNotes::Ptr notesCache;
  std::shared_ptr<Inbox> inbox_;
  // Notes stored since the last save, and whether the tempo map changed since.
  std::vector<MidiNoteEvent> newNotes_;
  bool temposChanged_ = true;
  std::shared_ptr<TLMIDIRecorderDisk> disk_;
};
