#include "platform/midikit/MidiSequencer.h"

#include <algorithm>

#include "platform/midikit/MidiTime.h"

MidiSequencer::MidiSequencer(std::shared_ptr<MidiSequence> sequence)
    : sequence_(sequence ? std::move(sequence) : std::make_shared<MidiSequence>()) {}

MidiSequencer::~MidiSequencer() { stopPlayback(); }

void MidiSequencer::setTempo(double bpm) {
  if (bpm > 0) tempo_ = bpm;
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
  const bool on = command.type() == MidiCommandType::NoteOn && command.data2() > 0;
  const bool off = command.type() == MidiCommandType::NoteOff || (command.type() == MidiCommandType::NoteOn && !on);
  if (!on && !off) return;
  const int key = voice->channel() * 128 + (command.data1() & 0x7F);
  const double beat = beatForTimeStamp(command.timeStamp());
  if (on) {
    open_[key].push_back({beat, command.data2()});
    return;
  }
  auto it = open_.find(key);
  if (it == open_.end() || it->second.empty()) return;
  const OpenNote note = it->second.front();
  it->second.erase(it->second.begin());
  if (it->second.empty()) open_.erase(it);
  const MidiNoteMessage message{voice->channel(), static_cast<std::uint8_t>(key & 0x7F), note.velocity,
                                command.type() == MidiCommandType::NoteOff ? command.data2() : std::uint8_t{0},
                                std::max(0.0, beat - note.beat)};
  for (const auto& track : recordTracks_) track->addNote(note.beat, message);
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

void MidiSequencer::play(double fromBeat) {
  stopPlayback();
  fromBeat = std::max(0.0, fromBeat);
  tempoMap_ = MidiSequence();
  for (const auto& t : sequence_->tempoEvents()) tempoMap_.addTempoEvent(t.beat, t.bpm);
  endBeat_ = lengthOverride_ > 0 ? lengthOverride_ : sequence_->lengthInBeats();
  startHost_ = MidiCurrentTimeStamp();
  const double fromSeconds = tempoMap_.secondsForBeat(fromBeat);
  auto hostAt = [&](double beat) {
    return startHost_ + MidiTimeStampsPerInterval(tempoMap_.secondsForBeat(beat) - fromSeconds);
  };
  endHost_ = hostAt(std::max(endBeat_, fromBeat));

  // Everything to play, in host-time order; a note's off comes before another
  // note's on at the same time, so repeated notes are not cut.
  struct Item {
    double beat;
    int rank;
    std::size_t order;
    std::size_t scheduler;
    MidiCommandPtr command;
  };
  std::vector<Item> items;
  playSchedulers_.clear();
  std::size_t order = 0;
  for (const auto& [track, scheduler] : schedulers_) {
    const std::size_t index = playSchedulers_.size();
    playSchedulers_.push_back(scheduler);
    for (const auto& e : track->events()) {
      if (e.beat < fromBeat || e.beat >= endBeat_) continue;
      if (e.kind == MidiTrackEvent::Kind::Note) {
        const auto& n = e.note;
        items.push_back({e.beat, 1, order++, index, std::make_shared<MidiNoteOnCommand>(n.note, n.velocity, n.channel)});
        // A note of no length keeps its off after its own on, not before it.
        const double end = std::min(e.beat + std::max(0.0, n.duration), endBeat_);
        items.push_back({end, end > e.beat ? 0 : 1, order++, index,
                         std::make_shared<MidiNoteOffCommand>(n.note, n.releaseVelocity, n.channel)});
      } else if (e.kind != MidiTrackEvent::Kind::Meta) {
        if (auto c = MidiCommand::commandWithBytes(e.bytes, 0)) items.push_back({e.beat, 1, order++, index, c});
      }
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.beat != b.beat) return a.beat < b.beat;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.order < b.order;
  });
  timeline_.clear();
  timeline_.reserve(items.size());
  for (auto& item : items) {
    item.command->setTimeStamp(hostAt(item.beat));
    timeline_.push_back({item.command->timeStamp(), item.scheduler, std::move(item.command)});
  }
  fromBeat_ = fromBeat;
  stoppedBeat_ = fromBeat;
  stopRequested_ = false;
  playing_ = true;
  thread_ = std::thread([this] { run(); });
}

void MidiSequencer::run() {
  std::size_t next = 0;
  std::unique_lock lock(mutex_);
  while (!stopRequested_) {
    const std::uint64_t horizon = MidiCurrentTimeStamp() + MidiTimeStampsPerInterval(kLookAheadSeconds);
    std::map<std::size_t, MidiCommandList> batches;
    while (next < timeline_.size() && timeline_[next].hostTime <= horizon) {
      batches[timeline_[next].scheduler].push_back(timeline_[next].command);
      ++next;
    }
    if (!batches.empty()) {
      lock.unlock();
      for (auto& [index, commands] : batches)
        if (auto scheduler = playSchedulers_[index].lock()) scheduler->scheduleMIDICommands(commands);
      lock.lock();
      continue;
    }
    if (next >= timeline_.size() && MidiCurrentTimeStamp() >= endHost_) {
      stoppedBeat_ = std::max(endBeat_, fromBeat_);
      playing_ = false;
      return;
    }
    wake_.wait_for(lock, std::chrono::milliseconds(10));
  }
}

double MidiSequencer::currentBeat() const {
  if (!playing_) return stoppedBeat_;
  const double elapsed = MidiSecondsBetweenTimeStamps(startHost_, MidiCurrentTimeStamp());
  const double beat = tempoMap_.beatForSeconds(tempoMap_.secondsForBeat(fromBeat_) + std::max(0.0, elapsed));
  return std::min(beat, std::max(endBeat_, fromBeat_));
}

void MidiSequencer::stopPlayback() {
  if (!thread_.joinable()) return;
  const double beat = currentBeat();
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (playing_) stoppedBeat_ = beat;
  playing_ = false;
}

void MidiSequencer::stop() {
  stopPlayback();
  if (!recording_) return;
  const double stopBeat = beatForTimeStamp(MidiCurrentTimeStamp());
  for (auto& [key, notes] : open_)
    for (const auto& note : notes) {
      const MidiNoteMessage message{static_cast<std::uint8_t>(key / 128), static_cast<std::uint8_t>(key % 128),
                                    note.velocity, 0, std::max(0.0, stopBeat - note.beat)};
      for (const auto& track : recordTracks_) track->addNote(note.beat, message);
    }
  open_.clear();
  recording_ = false;
}
