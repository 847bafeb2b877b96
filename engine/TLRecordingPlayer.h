#pragma once
// The take player: plays one take file at a time through the live path, as
// take playback (source kind 5, never recorded). The toolkit's sequencer hands
// the take's commands ahead of time to the player, which holds each back on
// its delivery queue until its time and then hands it to the sink. The player
// keeps the notes it sounded, so that stopping, seeking or switching takes
// releases each of them once; stopping or seeking first stops the sequencer
// (after which it hands nothing more over), then moves the generation, so a
// delivery queued for the old position is dropped; it sees the end of the
// take, and posts "TLRecordingPlayerStateDidChange" (object: the player) on
// the main thread after every play attempt, seek and stop. A take is read,
// parsed and checked off the main thread; the main thread only starts it.
//
// Main thread, except where a declaration says otherwise.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "engine/TLRecording.h"
#include "engine/TLRecordingPlayerServices.h"
#include "engine/TLTimelineNotes.h"
#include "platform/midikit/MidiSequencer.h"
#include "wrenlow/WRLLog.h"

class TLRecordingPlayer final : public MidiCommandScheduler, public std::enable_shared_from_this<TLRecordingPlayer> {
 public:
  static constexpr const char* kStateDidChange = "TLRecordingPlayerStateDidChange";
  static constexpr const char* kErrorDomain = "com.zezev.tlm.recordings";
  static constexpr int kNoNotesCode = 1;
  static constexpr const char* kNoNotesText = "This recording has no notes to play.";
  // What the live path can play: a take beyond it is refused with its text.
  // No more tracks than a file's header counts; no more notes starting
  // within one look-ahead of the sequencer than there are keys on all
  // channels.
  static constexpr std::size_t kMaxTracks = 0xFFFF;
  static constexpr std::size_t kMaxNotesAtOnce = 16 * 128;
  static constexpr int kTooManyTracksCode = 2;
  static constexpr const char* kTooManyTracksText = "This recording has more tracks than can be played.";
  static constexpr int kTooDenseCode = 3;
  static constexpr const char* kTooDenseText = "This recording has more notes at once than can be played.";

  // The one player of the run, on the host services, playing into the
  // coordinator's take-playback entry.
  static std::shared_ptr<TLRecordingPlayer> shared();
  static std::shared_ptr<TLRecordingPlayer> make(std::shared_ptr<TLRecordingPlayerServices> services);
  ~TLRecordingPlayer() override;

  // Where playback goes; until one is set it is dropped. Any thread.
  void tl_set_sink(std::shared_ptr<TLRecordingPlaybackSink> sink);

  // How a play request ended, on the main thread: `played`, or why not
  // (`error`), the player then stopped.
  using Completion = std::function<void(bool played, const WRLError& error)>;

  // Stops what plays, then loads the take at `path` (shown as `name`) in the
  // background and plays it from `position` seconds after its first note.
  // It cannot play a file that cannot be read (the file system's error), one
  // that is not a Standard MIDI File (the reader's error), one without a note
  // to play (kErrorDomain, kNoNotesCode, kNoNotesText) or one beyond what can
  // play (kTooManyTracksCode, kTooDenseCode). Only the newest request plays:
  // a newer one or a stop while it loads drops it, its completion uncalled.
  // The main thread's part of a start or a stop is short whatever the take's
  // size; the rest costs time in proportion to it.
  void tl_play_error(const TLRecording& take, Completion done) { tl_play_from_error(take, 0, std::move(done)); }
  void tl_play_from_error(const TLRecording& take, double position, Completion done) {
    tl_play_from_error(take.url, take.name, position, std::move(done));
  }
  void tl_play_error(const std::string& path, const std::string& name, Completion done);
  void tl_play_from_error(const std::string& path, const std::string& name, double position, Completion done);
  void tl_seek(double seconds);
  void tl_stop();
  // Sends a note-off for every note playback sounded, after every delivery
  // already due. Any thread.
  void tl_release_notes();

  bool tl_playing() const { return sequencer_ != nullptr; }
  // A play request is loading its take (named so); nothing plays meanwhile.
  bool tl_loading() const { return loading_; }
  const std::string& tl_loading_file_name() const { return loadingName_; }
  // Seconds after the first note, 0 to tl_duration.
  double tl_position() const;
  // 0 to 1; 0 for a take of no length.
  double tl_progress() const;
  double tl_duration() const { return tl_duration_; }
  const std::string& tl_file_name() const { return tl_file_name_; }
  TLTimelineNotes::Ptr tl_notes() const { return tl_notes_; }

  // The sequencer's thread.
  void scheduleMIDICommands(const MidiCommandList& commands) override;

  // The end watch's step (every 0.1 s while a take is loaded).
  void tl_check_end();

 private:
  explicit TLRecordingPlayer(std::shared_ptr<TLRecordingPlayerServices> services);
  // A take read and checked, ready to start; or why it cannot play.
  struct Loaded;
  // Off the main thread: everything of a start but the start itself.
  static std::shared_ptr<Loaded> tl_load(const std::string& path);
  void tl_loaded(std::uint64_t load, const std::string& name, double position, std::shared_ptr<Loaded> loaded);
  // Lets what a take held go on the load queue, never on the main thread.
  void tl_release_off_main(std::shared_ptr<void> held);
  // kTooManyTracksCode or kTooDenseCode for a take beyond what can play, else 0.
  static int tl_beyond_what_plays(const MidiSequence& sequence);
  // The track chunks of a file's bytes, counted from the chunk headers alone.
  static std::size_t tl_track_chunks(const std::string& bytes);
  double tl_beat_for_position(double seconds) const;
  void tl_stop_posting(bool post);
  void tl_deliver(const MidiCommandList& commands);  // delivery queue
  void tl_post();

  const std::shared_ptr<TLRecordingPlayerServices> services_;
  std::atomic<std::uint64_t> my_generation{0};
  std::atomic<std::shared_ptr<TLRecordingPlaybackSink>> sink_;
  // The newest play request; moved on by every request and stop, so a load
  // of an older one is skipped or dropped. Read by the load queue.
  const std::shared_ptr<std::atomic<std::uint64_t>> load_ = std::make_shared<std::atomic<std::uint64_t>>(0);

  // Main thread.
  bool ending_ = false;
  bool loading_ = false;
  std::string loadingName_;
  Completion loadDone_;
  std::string tl_file_name_;
  double tl_duration_ = 0;
  TLTimelineNotes::Ptr tl_notes_ = TLTimelineNotes::tl_empty();
  std::shared_ptr<MidiSequencer> sequencer_;
  std::shared_ptr<MidiSequence> sequence_;
  double firstBeat_ = 0, endBeat_ = 0, firstSeconds_ = 0;
  TLRecordingPlayerServices::Handle watch_, endStop_;
  std::uint64_t endToken_ = 0;

  // Delivery queue: channel * 256 + note of each note sounded and not released.
  std::set<int> sounding_;
};
