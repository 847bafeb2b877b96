#include "platform/midikit/MidiSequencer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

// What a play() walks: for each track with a scheduler, where its next note and
// next other event are; and the note-offs to come, earliest first.
struct MidiSequencer::Playback {
  struct Cursor {
    std::shared_ptr<MidiTrack> track;
    std::weak_ptr<MidiCommandScheduler> scheduler;
    double offset = 0;
    std::size_t note = 0, event = 0;
  };
  struct Off {
    double beat;
    std::uint64_t order;
    std::size_t cursor;
    std::uint8_t channel, note, release;
    bool operator>(const Off& o) const { return beat != o.beat ? beat > o.beat : order > o.order; }
  };
  std::vector<Cursor> cursors;
  std::priority_queue<Off, std::vector<Off>, std::greater<Off>> offs;
  std::uint64_t order = 0;
};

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
  return anchorBeat_ +
         (static_cast<double>(t) - static_cast<double>(anchorStamp_)) * MidiSecondsPerTimeStamp() * tempo_ / 60.0;
}

void MidiSequencer::recordCommand(const MidiCommand& command) {
  if (!recording_) return;
  const auto* voice = command.as<MidiChannelVoiceCommand>();
  if (!voice) return;
  const bool off = command.isNoteOff();
  const bool on = command.type() == MidiCommandType::NoteOn && !off;
  if (!on && !off) return;
  const int key = voice->channel() * 128 + (command.data1() & 0x7F);
  const double beat = beatForTimeStamp(command.timeStamp());
  if (on) {
    open_[key].push_back({beat, static_cast<std::uint8_t>(command.data2() & 0x7F)});
    return;
  }
  auto it = open_.find(key);
  if (it == open_.end() || it->second.empty()) return;
  const OpenNote note = it->second.front();
  it->second.erase(it->second.begin());
  if (it->second.empty()) open_.erase(it);
  const MidiNoteMessage message{voice->channel(), static_cast<std::uint8_t>(key & 0x7F), note.velocity,
                                command.type() == MidiCommandType::NoteOff
                                    ? static_cast<std::uint8_t>(command.data2() & 0x7F)
                                    : std::uint8_t{0},
                                std::max(0.0, beat - note.beat)};
  for (const auto& track : recordTracks_) track->addNote(note.beat, message);
  if (noteRecorded_ && !recordTracks_.empty()) noteRecorded_({note.beat, message});
}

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
  for (auto& [t, s] : schedulers_)
    if (t == track) {
      s = std::move(scheduler);
      return;
    }
  schedulers_.push_back({track, std::move(scheduler)});
}

std::uint64_t MidiSequencer::hostAt(double beat) const {
  const std::uint64_t ticks = MidiTimeStampsPerInterval(sequence_->secondsForBeat(beat) - fromSeconds_);
  return ticks > std::numeric_limits<std::uint64_t>::max() - startHost_ ? std::numeric_limits<std::uint64_t>::max()
                                                                         : startHost_ + ticks;
}

void MidiSequencer::play(double fromBeat) {
  stopPlayback();
  fromBeat_ = std::isfinite(fromBeat) ? std::max(0.0, fromBeat) : 0.0;
  fromSeconds_ = sequence_->secondsForBeat(fromBeat_);
  endBeat_ = lengthOverride_ > 0 ? lengthOverride_ : sequence_->lengthInBeats();
  startHost_ = clock_->now();
  endHost_ = hostAt(std::max(endBeat_, fromBeat_));
  auto playback = std::make_unique<Playback>();
  for (const auto& [track, scheduler] : schedulers_) {
    Playback::Cursor c{track, scheduler, track->offset()};
    const double from = fromBeat_ - c.offset;
    c.note = static_cast<std::size_t>(
        std::lower_bound(track->notes().begin(), track->notes().end(), from,
                         [](const MidiNoteEvent& e, double b) { return e.beat < b; }) -
        track->notes().begin());
    c.event = static_cast<std::size_t>(
        std::lower_bound(track->events().begin(), track->events().end(), from,
                         [](const MidiTrackEvent& e, double b) { return e.beat < b; }) -
        track->events().begin());
    playback->cursors.push_back(std::move(c));
  }
  playback_ = std::move(playback);
  stoppedBeat_ = fromBeat_;
  stopRequested_ = false;
  playing_ = true;
  if (driving_ == Driving::OwnThread) thread_ = std::thread([this] { run(); });
}

void MidiSequencer::service() {
  if (driving_ == Driving::Manual && playing_ && !serviceAt(clock_->now())) {
    playing_ = false;
    playback_.reset();
  }
}

bool MidiSequencer::serviceAt(std::uint64_t now) {
  auto& p = *playback_;
  const double horizonSeconds =
      fromSeconds_ + std::max(0.0, MidiSecondsBetweenTimeStamps(startHost_, now)) + kLookAheadSeconds;
  const double horizon = std::min(sequence_->beatForSeconds(horizonSeconds), endBeat_);
  // One list per scheduler, in time order, however many tracks it serves.
  std::vector<std::pair<std::shared_ptr<MidiCommandScheduler>, MidiCommandList>> batches;
  auto batchOf = [&](std::size_t cursor) -> MidiCommandList* {
    auto scheduler = p.cursors[cursor].scheduler.lock();
    if (!scheduler) return nullptr;
    for (auto& [s, list] : batches)
      if (s == scheduler) return &list;
    batches.push_back({std::move(scheduler), {}});
    return &batches.back().second;
  };
  bool more = false;
  for (;;) {
    // The earliest of the next offs, events and notes; at one beat the offs of
    // earlier notes first (so a repeated key is not cut), then each track's
    // events (a program change before its notes), then its notes.
    enum { None, OffItem, EventItem, NoteItem } pick = None;
    double best = 0;
    std::size_t which = 0;
    if (!p.offs.empty()) pick = OffItem, best = p.offs.top().beat;
    for (std::size_t i = 0; i < p.cursors.size(); ++i) {
      const auto& c = p.cursors[i];
      const auto& events = c.track->events();
      const auto& notes = c.track->notes();
      if (c.event < events.size()) {
        const double b = events[c.event].beat + c.offset;
        if (b < endBeat_ && (pick == None || b < best)) pick = EventItem, best = b, which = i;
      }
      if (c.note < notes.size()) {
        const double b = notes[c.note].beat + c.offset;
        if (b < endBeat_ && (pick == None || b < best)) pick = NoteItem, best = b, which = i;
      }
    }
    if (pick == None) break;
    if (best > horizon) {
      more = true;
      break;
    }
    const std::uint64_t stamp = hostAt(best);
    if (pick == OffItem) {
      const auto off = p.offs.top();
      p.offs.pop();
      if (auto* list = batchOf(off.cursor))
        list->push_back(std::make_shared<MidiNoteOffCommand>(off.note, off.release, off.channel, stamp));
      continue;
    }
    auto& c = p.cursors[which];
    if (pick == EventItem) {
      const auto& e = c.track->events()[c.event++];
      if (e.kind == MidiTrackEvent::Kind::Meta) continue;
      if (auto command = MidiCommand::commandWithBytes(c.track->bytes(e), stamp))
        if (auto* list = batchOf(which)) list->push_back(std::move(command));
      continue;
    }
    const auto& e = c.track->notes()[c.note++];
    const auto& n = e.note;
    if (auto* list = batchOf(which))
      list->push_back(std::make_shared<MidiNoteOnCommand>(n.note, n.velocity, n.channel, stamp));
    // A note of no length has its off after its own on; one that outlasts the
    // end ends there.
    const double end = std::min(best + std::max(0.0, n.duration), endBeat_);
    p.offs.push({end, p.order++, which, n.channel, n.note, n.releaseVelocity});
  }
  for (auto& [scheduler, commands] : batches) scheduler->scheduleMIDICommands(commands);
  if (more || now < endHost_) return true;
  stoppedBeat_ = std::max(endBeat_, fromBeat_);
  return false;
}

void MidiSequencer::run() {
  std::unique_lock lock(mutex_);
  while (!stopRequested_) {
    lock.unlock();
    const bool more = serviceAt(clock_->now());
    lock.lock();
    if (!more) {
      playing_ = false;
      return;
    }
    wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopRequested_; });
  }
}

double MidiSequencer::currentBeat() const {
  if (!playing_) return stoppedBeat_;
  const double elapsed = MidiSecondsBetweenTimeStamps(startHost_, clock_->now());
  const double beat = sequence_->beatForSeconds(fromSeconds_ + std::max(0.0, elapsed));
  return std::min(beat, std::max(endBeat_, fromBeat_));
}

void MidiSequencer::stopPlayback() {
  const bool wasPlaying = playing_;
  const double beat = wasPlaying ? currentBeat() : stoppedBeat_.load();
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopRequested_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  if (playing_) stoppedBeat_ = beat;
  playing_ = false;
  playback_.reset();
}

void MidiSequencer::stop() {
  stopPlayback();
  if (!recording_) return;
  const double stopBeat = beatForTimeStamp(clock_->now());
  for (const auto& held : heldNotes(stopBeat)) {
    for (const auto& track : recordTracks_) track->addNote(held.beat, held.note);
    if (noteRecorded_ && !recordTracks_.empty()) noteRecorded_(held);
  }
  open_.clear();
  recording_ = false;
}
