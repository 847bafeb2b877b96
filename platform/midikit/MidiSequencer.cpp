/*
 * Plays a sequence by handing time-stamped commands to schedulers shortly before they are due, and
 * records incoming notes into tracks. play() fixes the start in beats, seconds and host time and
 * sets a cursor on each track; serviceAt() then merges the tracks in beat order, driven by an own
 * thread or by calls to service(). Recording is separate: it converts time stamps with tempo_ from
 * an anchor, while playback follows the sequence's tempo map. stopPlayback() joins the thread
 * before the shared playback state is released.
 */
#include "platform/midikit/MidiSequencer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

// What a play() walks: for each track with something left to play, where
// its next note and next other event are; the next item of every track,
// earliest first; and the note-offs to come, earliest first. Each step costs
// the logarithm of the number of tracks, never their number.
struct MidiSequencer::Playback {
  // The position in one track: the indexes point at the next note and event not yet played. The
  // scheduler is held weakly, so playing does not keep it alive.
  struct Cursor {
    std::shared_ptr<MidiTrack> track;
    std::weak_ptr<MidiCommandScheduler> scheduler;
    double offset = 0;
    std::size_t note = 0, event = 0;
  };
  // At one beat the offs of earlier notes come first (so a repeated key is
  // not cut), then the tracks in their order, each track's events (a program
  // change before its notes) before its notes.
  struct Next {
    double beat;
    std::size_t cursor;
    bool note;
    bool operator>(const Next& o) const {
      if (beat != o.beat) return beat > o.beat;
      if (cursor != o.cursor) return cursor > o.cursor;
      // false sorts before true, so at equal beat and cursor the event wins over the note.
      return note > o.note;
    }
  };
  struct Off {
    double beat;
    // Rises with each note started, so offs at the same beat leave in the order of their notes.
    std::uint64_t order;
    std::size_t cursor;
    std::uint8_t channel, note, release;
    bool operator>(const Off& o) const { return beat != o.beat ? beat > o.beat : order > o.order; }
  };
  std::vector<Cursor> cursors;
  // std::greater turns the queue round so that the earliest item is on top; by default it would be
  // the latest.
  std::priority_queue<Next, std::vector<Next>, std::greater<Next>> next;
  std::priority_queue<Off, std::vector<Off>, std::greater<Off>> offs;
  std::uint64_t order = 0;

  // Queues the cursor's next event or note, when it starts before `end`.
  void queue(std::size_t i, bool note, double end) {
    // Each cursor has at most one note and one event waiting, which keeps the queue small. `end`
    // is exclusive: an item exactly there is not played. As the lists are in beat order, nothing
    // after it needs queueing either.
    const Cursor& c = cursors[i];
    if (note ? c.note >= c.track->notes().size() : c.event >= c.track->events().size()) return;
    const double beat = (note ? c.track->notes()[c.note].beat : c.track->events()[c.event].beat) + c.offset;
    if (beat < end) next.push({beat, i, note});
  }
};

// A null sequence becomes an empty one and a null clock the host clock, so later code need not
// check either.
MidiSequencer::MidiSequencer(std::shared_ptr<MidiSequence> sequence, std::shared_ptr<MidiClock> clock,
                             Driving driving)
    : sequence_(sequence ? std::move(sequence) : std::make_shared<MidiSequence>()),
      clock_(clock ? std::move(clock) : MidiClock::host()),
      driving_(driving) {}

MidiSequencer::~MidiSequencer() { stopPlayback(); }

void MidiSequencer::setTempo(double bpm) {
  if (bpm > 0 && std::isfinite(bpm)) tempo_ = bpm;
}

void MidiSequencer::startRecording(double beat, std::uint64_t hostTime) {
  anchorBeat_ = beat;
  anchorStamp_ = hostTime;
  recording_ = true;
}

double MidiSequencer::beatForTimeStamp(std::uint64_t t) const {
  // Both stamps become doubles before the subtraction, so one earlier than the anchor gives a
  // smaller beat instead of wrapping round. With anchor beat 4 and tempo 120, a stamp 1.5 seconds
  // later is beat 4 + 1.5 * 120 / 60 = 7.
  return anchorBeat_ +
         (static_cast<double>(t) - static_cast<double>(anchorStamp_)) * MidiSecondsPerTimeStamp() * tempo_ / 60.0;
}

// A note reaches the tracks when it is released, since its length is unknown before. Until then it
// waits in open_.
void MidiSequencer::recordCommand(const MidiCommand& command) {
  if (!recording_) return;
  const auto* voice = command.as<MidiChannelVoiceCommand>();
  if (!voice) return;
  // A NoteOn message that isNoteOff() reports as an off ends a note too; its release velocity is
  // recorded as 0.
  const bool off = command.isNoteOff();
  const bool on = command.type() == MidiCommandType::NoteOn && !off;
  if (!on && !off) return;
  // Channel 2, note 60 gives 316. The low seven bits give the note back, and division by 128 the
  // channel.
  const int key = voice->channel() * 128 + (command.data1() & 0x7F);
  const double beat = beatForTimeStamp(command.timeStamp());
  if (on) {
    open_[key].push_back({beat, static_cast<std::uint8_t>(command.data2() & 0x7F)});
    return;
  }
  auto it = open_.find(key);
  // An off without a matching on, such as for a key pressed before recording began, is dropped.
  if (it == open_.end() || it->second.empty()) return;
  // If a key was struck again before its release, the oldest open note is closed first.
  const OpenNote note = it->second.front();
  it->second.erase(it->second.begin());
  if (it->second.empty()) open_.erase(it);
  const MidiNoteMessage message{voice->channel(), static_cast<std::uint8_t>(key & 0x7F), note.velocity,
                                command.type() == MidiCommandType::NoteOff
                                    ? static_cast<std::uint8_t>(command.data2() & 0x7F)
                                    : std::uint8_t{0},
                                std::max(0.0, beat - note.beat)};
  for (const auto& track : recordTracks_) track->addNote(note.beat, message);
  // Reported once per note, however many tracks received it, and not at all without a record
  // track.
  if (noteRecorded_ && !recordTracks_.empty()) noteRecorded_({note.beat, message});
}

// Reports the open notes as if they ended at untilBeat, without closing them. They are collected
// key by key, hence the sort by beat.
std::vector<MidiNoteEvent> MidiSequencer::heldNotes(double untilBeat) const {
  std::vector<MidiNoteEvent> held;
  for (const auto& [key, notes] : open_)
    for (const auto& note : notes)
      held.push_back({note.beat,
                      {static_cast<std::uint8_t>(key / 128), static_cast<std::uint8_t>(key % 128), note.velocity, 0,
                       std::max(0.0, untilBeat - note.beat)}});
  std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.beat < b.beat; });
  return held;
}

void MidiSequencer::setCommandScheduler(const std::shared_ptr<MidiTrack>& track,
                                        std::weak_ptr<MidiCommandScheduler> scheduler) {
  // The index maps a track to its place in schedulers_, so setting it again replaces the scheduler
  // and keeps the playing order. play() copies the entries, so a change takes effect at the next
  // play().
  const auto [at, added] = schedulerIndex_.try_emplace(track.get(), schedulers_.size());
  if (!added) {
    schedulers_[at->second].second = std::move(scheduler);
    return;
  }
  schedulers_.push_back({track, std::move(scheduler)});
}

std::uint64_t MidiSequencer::hostAt(double beat) const {
  const std::uint64_t ticks = MidiTimeStampsPerInterval(sequence_->secondsForBeat(beat) - fromSeconds_);
  // Stops at the largest stamp instead of wrapping, which would place a far-off beat in the past.
  // At a steady tempo of 120, playing from beat 4, beat 6 lies one second after startHost_.
  return ticks > std::numeric_limits<std::uint64_t>::max() - startHost_ ? std::numeric_limits<std::uint64_t>::max()
                                                                         : startHost_ + ticks;
}

void MidiSequencer::play(double fromBeat) {
  stopPlayback();
  // NaN, infinite and negative starts all become beat 0.
  fromBeat_ = std::isfinite(fromBeat) ? std::max(0.0, fromBeat) : 0.0;
  fromSeconds_ = sequence_->secondsForBeat(fromBeat_);
  endBeat_ = lengthOverride_ > 0 ? lengthOverride_ : sequence_->lengthInBeats();
  startHost_ = clock_->now();
  // hostAt() reads fromSeconds_ and startHost_, so both must be set by now. Starting beyond the
  // end puts the end at the start, and playback is soon done.
  endHost_ = hostAt(std::max(endBeat_, fromBeat_));
  auto playback = std::make_unique<Playback>();
  playback->cursors.reserve(schedulers_.size());
  for (const auto& [track, scheduler] : schedulers_) {
    Playback::Cursor c{track, scheduler, track->offset()};
    // Into the track's own beats: with offset 4, a start at beat 6 searches from beat 2.
    const double from = fromBeat_ - c.offset;
    // The first note at or after the start; one that began earlier is skipped even if it would
    // still sound. The search relies on notes in beat order.
    c.note = static_cast<std::size_t>(
        std::lower_bound(track->notes().begin(), track->notes().end(), from,
                         [](const MidiNoteEvent& e, double b) { return e.beat < b; }) -
        track->notes().begin());
    c.event = static_cast<std::size_t>(
        std::lower_bound(track->events().begin(), track->events().end(), from,
                         [](const MidiTrackEvent& e, double b) { return e.beat < b; }) -
        track->events().begin());
    // A track with nothing left takes no room.
    if (c.note >= track->notes().size() && c.event >= track->events().size()) continue;
    // Must precede the queue calls, which look the cursor up by its index.
    playback->cursors.push_back(std::move(c));
    const std::size_t i = playback->cursors.size() - 1;
    playback->queue(i, false, endBeat_);
    playback->queue(i, true, endBeat_);
  }
  playback_ = std::move(playback);
  stoppedBeat_ = fromBeat_;
  stopRequested_ = false;
  playing_ = true;
  // Started last, because run() uses the state set above from its first pass.
  if (driving_ == Driving::OwnThread) thread_ = std::thread([this] { run(); });
}

void MidiSequencer::service() {
  if (driving_ != Driving::Manual || !playing_) return;
  Step step;
  // Repeats full batches until nothing more is due within the look-ahead.
  while ((step = serviceAt(clock_->now())) == Step::Again) {
  }
  if (step == Step::Done) {
    playing_ = false;
    playback_.reset();
  }
}

MidiSequencer::Step MidiSequencer::serviceAt(std::uint64_t now) {
  auto& p = *playback_;
  // The look-ahead is added in seconds and then converted to beats, so it spans the same time at
  // any tempo.
  const double horizonSeconds =
      fromSeconds_ + std::max(0.0, MidiSecondsBetweenTimeStamps(startHost_, now)) + kLookAheadSeconds;
  const double horizon = std::min(sequence_->beatForSeconds(horizonSeconds), endBeat_);
  // One list per scheduler, in time order, however many tracks it serves.
  std::vector<std::pair<std::shared_ptr<MidiCommandScheduler>, MidiCommandList>> batches;
  // Yields null when the scheduler is gone: its commands are dropped while the cursor moves on.
  // The pointer must be used at once, as a later push_back may move the lists.
  auto batchOf = [&](std::size_t cursor) -> MidiCommandList* {
    auto scheduler = p.cursors[cursor].scheduler.lock();
    if (!scheduler) return nullptr;
    for (auto& [s, list] : batches)
      if (s == scheduler) return &list;
    batches.push_back({std::move(scheduler), {}});
    return &batches.back().second;
  };
  Step step = Step::Done;
  for (std::size_t handed = 0;; ++handed) {
    // The `<=` lets an off go before anything that starts on the same beat.
    const bool off = !p.offs.empty() && (p.next.empty() || p.offs.top().beat <= p.next.top().beat);
    if (!off && p.next.empty()) break;
    const double best = off ? p.offs.top().beat : p.next.top().beat;
    // The item stays queued for a later pass.
    if (best > horizon) {
      step = Step::Later;
      break;
    }
    // A bounded batch: a stop waits for no more than one, and a take with
    // much due at once is handed over a batch at a time.
    if (handed == kMaxHandOver) {
      step = Step::Again;
      break;
    }
    const std::uint64_t stamp = hostAt(best);
    if (off) {
      // Copied, because pop() destroys the element that top() refers to.
      const auto o = p.offs.top();
      p.offs.pop();
      if (auto* list = batchOf(o.cursor))
        list->push_back(std::make_shared<MidiNoteOffCommand>(o.note, o.release, o.channel, stamp));
      continue;
    }
    const Playback::Next item = p.next.top();
    p.next.pop();
    auto& c = p.cursors[item.cursor];
    if (!item.note) {
      // The index advances before the next event is queued, so the walk goes on even when this one
      // is a meta event or yields no command.
      const auto& e = c.track->events()[c.event++];
      p.queue(item.cursor, false, endBeat_);
      if (e.kind == MidiTrackEvent::Kind::Meta) continue;
      if (auto command = MidiCommand::commandWithBytes(c.track->bytes(e), stamp))
        if (auto* list = batchOf(item.cursor)) list->push_back(std::move(command));
      continue;
    }
    const auto& n = c.track->notes()[c.note++].note;
    p.queue(item.cursor, true, endBeat_);
    if (auto* list = batchOf(item.cursor))
      list->push_back(std::make_shared<MidiNoteOnCommand>(n.note, n.velocity, n.channel, stamp));
    // A note of no length has its off after its own on; one that outlasts the
    // end ends there.
    const double end = std::min(best + std::max(0.0, n.duration), endBeat_);
    // With the end at beat 8, a note at 7 lasting 3 gets its off at 8. Offs therefore never lie
    // beyond the last horizon, and playback that runs to its end hands them all out.
    p.offs.push({end, p.order++, item.cursor, n.channel, n.note, n.releaseVelocity});
  }
  // Handed over after the loop, so a scheduler gets one call per pass.
  for (auto& [scheduler, commands] : batches) scheduler->scheduleMIDICommands(commands);
  // The look-ahead empties the queues before the music is over, so playback stays active until the
  // clock reaches endHost_.
  if (step != Step::Done || now < endHost_) return step == Step::Done ? Step::Later : step;
  stoppedBeat_ = std::max(endBeat_, fromBeat_);
  return Step::Done;
}

void MidiSequencer::run() {
  std::unique_lock lock(mutex_);
  while (!stopRequested_) {
    // serviceAt() runs unlocked so that stopPlayback() can set its request meanwhile.
    lock.unlock();
    const Step step = serviceAt(clock_->now());
    lock.lock();
    if (step == Step::Done) {
      playing_ = false;
      return;
    }
    // A stop request ends the wait early. After Step::Again the loop goes straight on, since more
    // is already due.
    if (step == Step::Later) wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopRequested_; });
  }
}

double MidiSequencer::currentBeat() const {
  if (!playing_) return stoppedBeat_;
  const double elapsed = MidiSecondsBetweenTimeStamps(startHost_, clock_->now());
  const double beat = sequence_->beatForSeconds(fromSeconds_ + std::max(0.0, elapsed));
  // Held at the end, because the clock may run past it before playback is marked as done.
  return std::min(beat, std::max(endBeat_, fromBeat_));
}

void MidiSequencer::stopPlayback() {
  const bool wasPlaying = playing_;
  // Read before the join, so the position is that of the request and not of the moment the thread
  // ended.
  const double beat = wasPlaying ? currentBeat() : stoppedBeat_.load();
  // A thread that finished by itself is still joinable and must be joined before play() assigns a
  // new one. The playback thread itself must not get here, as it cannot join itself.
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopRequested_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // If the thread reached the end meanwhile, playing_ is already false and the final beat it
  // stored is kept.
  if (playing_) stoppedBeat_ = beat;
  playing_ = false;
  // After the join, since the thread works on this object until then.
  playback_.reset();
}

void MidiSequencer::stop() {
  stopPlayback();
  if (!recording_) return;
  // Keys still down are closed at this beat and recorded like released notes, with release
  // velocity 0.
  const double stopBeat = beatForTimeStamp(clock_->now());
  for (const auto& held : heldNotes(stopBeat)) {
    for (const auto& track : recordTracks_) track->addNote(held.beat, held.note);
    if (noteRecorded_ && !recordTracks_.empty()) noteRecorded_(held);
  }
  // Emptied so that a key held across the stop does not carry over into the next recording.
  open_.clear();
  recording_ = false;
}
