#include "engine/TLMIDIRecorder.h"

#include <algorithm>

#include "platform/base/DiskQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/midikit/MidiTime.h"
#include "wrenlow/WRLLog.h"

namespace {

std::uint64_t twoMilliseconds() { return MidiTimeStampsPerInterval(0.002); }

struct SequencerClock final : MidiClock {
  explicit SequencerClock(std::shared_ptr<TLMIDIRecorderClock> clock) : clock(std::move(clock)) {}
  std::uint64_t now() const override { return clock->now(); }
  std::shared_ptr<TLMIDIRecorderClock> clock;
};

}  // namespace

// Batches handed in on other threads, waiting for the main thread.
struct TLMIDIRecorder::Inbox {
  std::mutex mutex;
  std::vector<MidiCommandList> batches;
  bool posted = false;  // a drain is queued on the main queue
};

TLMIDIRecorder::TLMIDIRecorder(std::shared_ptr<TLMIDIRecorderClock> clock)
    : clock_(clock ? std::move(clock) : TLMIDIRecorderClock::host()),
      inbox_(std::make_shared<Inbox>()),
      disk_(std::make_shared<TLMIDIRecorderDisk>(kResolution)) {}

TLMIDIRecorder::~TLMIDIRecorder() {
  monitor.reset();
  notice.reset();
}

const std::shared_ptr<TLMIDIRecorder>& TLMIDIRecorder::shared() {
  static const auto recorder = std::make_shared<TLMIDIRecorder>();
  return recorder;
}

void TLMIDIRecorder::tl_start_with_file(const std::string& path) {
  if (sequencer) return;
  disk_->setRequestedPath(path);
  disk_->setFailureHandler([weak = weak_from_this()](const std::string&) {
    base::MainQueue::shared().async([weak] {
      if (auto self = weak.lock()) base::NotificationCenter::defaultCenter().post(TLMIDIRecorderSaveDidFail, self.get());
    });
  });
  // Our sequencer makes no sound, so there is no click or synthesizer to turn
  // off; it reads the time where the recorder does.
  sequencer = std::make_unique<MidiSequencer>(std::make_shared<MidiSequence>(),
                                              std::make_shared<SequencerClock>(clock_));
  track = sequencer->sequence()->addTrack();
  if (track) sequencer->setRecordEnabledTracks({track});
  // What a save hands over: only the notes stored since the last one.
  sequencer->setNoteRecordedHandler([this](const MidiNoteEvent& note) { newNotes_.push_back(note); });
  if (!(tempo > 0)) tempo = kDefaultTempo;
  sequencer->setTempo(tempo);
  sequencer->sequence()->setOverallTempo(tempo);
  tl_run_from_stamp(0, clock_->now());
  monitor = clock_->every(kSaveSeconds, kSaveLeewaySeconds, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tl_tick();
  });
  WRLLog::shared().Log_varlog(4, "recording to %s", disk_->path().c_str());
}

void TLMIDIRecorder::tl_run_from_stamp(double beat, std::uint64_t stamp) {
  anchorBeat = beat;
  anchorStamp = stamp;
  sequencer->startRecording(beat, stamp);
}

double TLMIDIRecorder::tl_beat_at(std::uint64_t stamp) const {
  return anchorBeat +
         (static_cast<double>(stamp) - static_cast<double>(anchorStamp)) * MidiSecondsPerTimeStamp() * tempo / 60.0;
}

void TLMIDIRecorder::tl_record(const MidiCommandList& commands) {
  if (commands.empty()) return;
  // Copies only when a command needs a stamp; one "now" for the whole batch.
  MidiCommandList stamped;
  std::uint64_t now = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i]->timeStamp() != 0) continue;
    if (stamped.empty()) {
      stamped = commands;
      now = clock_->now();
    }
    auto copy = commands[i]->copy();
    copy->setTimeStamp(now);
    stamped[i] = std::move(copy);
  }
  const bool onMain = base::MainQueue::isMainThread();
  bool post = false;
  {
    // One inbox for every thread keeps the batches in the order they came.
    std::lock_guard lock(inbox_->mutex);
    inbox_->batches.push_back(stamped.empty() ? commands : std::move(stamped));
    if (!onMain && !inbox_->posted) post = inbox_->posted = true;
  }
  if (onMain) {
    qmi_drain_inbox();
  } else if (post) {
    base::MainQueue::shared().async([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->qmi_drain_inbox();
    });
  }
}

void TLMIDIRecorder::qmi_drain_inbox() {
  for (;;) {
    std::vector<MidiCommandList> batches;
    {
      std::lock_guard lock(inbox_->mutex);
      batches.swap(inbox_->batches);
      inbox_->posted = false;
    }
    if (batches.empty()) return;
    for (const auto& batch : batches) tl_record_on_main(batch);
  }
}

void TLMIDIRecorder::tl_record_on_main(const MidiCommandList& commands) {
  if (!sequencer) return;
  noteRegistered = true;
  hasContent = true;
  const std::uint64_t now = clock_->now();
  std::uint64_t earliest = now;
  for (const auto& c : commands)
    if (c->timeStamp() != 0) earliest = std::min(earliest, c->timeStamp());
  const std::uint64_t twoMs = twoMilliseconds();

  if (!sequencer->isRecording()) {
    // A pause ends: the silence counts at most kLongestGapSeconds, and the run
    // never starts before the end of what is recorded.
    double gapBeat = 0;
    if (lastStamp != 0) {
      const double gapSeconds =
          earliest > lastStamp ? static_cast<double>(earliest - lastStamp) * MidiSecondsPerTimeStamp() : 0.0;
      gapBeat = lastBeat + std::min(gapSeconds, kLongestGapSeconds) * tempo / 60.0;
    }
    const double startBeat = std::max(sequencer->sequence()->lengthInBeats(), gapBeat);
    tl_run_from_stamp(startBeat, earliest > twoMs ? earliest - twoMs : earliest);
  }

  bool changed = false;
  for (const auto& original : commands) {
    MidiCommandPtr command = original;
    if (command->timeStamp() <= anchorStamp) {
      command = original->copy();
      command->setTimeStamp(anchorStamp + twoMs / 2);
    }
    sequencer->recordCommand(*command);
    if (command->isNoteOff()) changed = true;
    lastBeat = std::max(lastBeat, tl_beat_at(command->timeStamp()));
    lastStamp = std::max(lastStamp, command->timeStamp());
  }
  if (changed) {
    ++contentRevision;
    tl_changed();
  }
}

void TLMIDIRecorder::tl_tick() {
  tl_save();
  if (noteRegistered) {
    noteRegistered = false;
    return;
  }
  // A held note keeps the run going: its note-off, however late, ends it
  // where it was released.
  if (sequencer->isRecording() && sequencer->heldNotes(0).empty()) {
    sequencer->stop();
    tl_changed();
  }
}

void TLMIDIRecorder::tl_set_tempo(double bpm) {
  if (!(bpm > 0) || bpm == tempo) return;
  if (!sequencer) {
    tempo = bpm;
    return;
  }
  const std::uint64_t now = clock_->now();
  const bool recording = sequencer->isRecording();
  double beat = recording ? tl_beat_at(now) : std::max(sequencer->sequence()->lengthInBeats(), lastBeat);
  tempo = bpm;
  sequencer->setTempo(bpm);
  if (lastStamp != 0) {
    sequencer->sequence()->addTempoEvent(beat, bpm);
    // The change is the take's latest point: a later change, or the run after
    // a pause, never goes before it (the tempo map would then time those
    // notes at the old tempo).
    lastBeat = std::max(lastBeat, beat);
    if (recording) lastStamp = std::max(lastStamp, now);
  } else {
    sequencer->sequence()->setOverallTempo(bpm);
    beat = 0;
  }
  // The run goes on from the same beat at the new tempo without stopping, so
  // the notes held now keep sounding until their own note-offs.
  if (recording) tl_run_from_stamp(beat, now);
  ++contentRevision;
  temposChanged_ = true;
  tl_changed();
}

void TLMIDIRecorder::tl_changed() {
  ++revision;
  if (changePosted) return;
  changePosted = true;
  notice = clock_->after(kNoticeSeconds, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    auto done = std::move(self->notice);
    self->changePosted = false;
    base::NotificationCenter::defaultCenter().post(TLMIDIRecorderNotesDidChange, self.get());
  });
}

void TLMIDIRecorder::tl_save() {
  // Batches other threads handed in before this call belong in the write.
  qmi_drain_inbox();
  if (!hasContent || !sequencer) return;
  if (savedRevision == contentRevision && !disk_->failed()) return;
  savedRevision = contentRevision;
  TLMIDIRecorderDisk::Change change;
  change.notes.swap(newNotes_);
  if (temposChanged_) change.tempos = sequencer->sequence()->tempoEvents();
  temposChanged_ = false;
  disk_->write(std::move(change));
}

void TLMIDIRecorder::tl_wait_until_saved() { base::runAndWait(base::diskQueue(), [] {}); }

void TLMIDIRecorder::tl_finish() {
  qmi_drain_inbox();
  if (sequencer && sequencer->isRecording() && !sequencer->heldNotes(0).empty()) {
    // Held notes end now.
    sequencer->stop();
    const std::uint64_t now = clock_->now();
    lastBeat = std::max(lastBeat, tl_beat_at(now));
    lastStamp = std::max(lastStamp, now);
    ++contentRevision;
  }
  tl_save();
  tl_wait_until_saved();
}

std::string TLMIDIRecorder::tl_current_file() const { return disk_->path(); }

std::string TLMIDIRecorder::tl_save_failure() const { return disk_->failure(); }

bool TLMIDIRecorder::tl_saved_once() const { return disk_->savedOnce(); }

TLTimelineNotes::Ptr TLMIDIRecorder::tl_notes() {
  if (!sequencer) return TLTimelineNotes::tl_empty();
  if (!notesCache || notesRevision != revision) {
    notesCache = TLTimelineNotes::tl_notesFromSequence(*sequencer->sequence());
    notesRevision = revision;
  }
  return notesCache;
}

std::shared_ptr<const MidiSequence> TLMIDIRecorder::tl_sequence() const {
  return sequencer ? sequencer->sequence() : nullptr;
}
