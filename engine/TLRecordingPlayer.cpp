#include "engine/TLRecordingPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include "engine/QMSAudioManager.h"
#include "platform/base/FileManager.h"
#include "platform/base/NotificationCenter.h"
#include "platform/midikit/StandardMidiFile.h"

namespace {

// After the sequencer has stopped, its last commands sound up to its
// look-ahead later; the final stop waits that long and a little more.
constexpr double kEndGraceSeconds = 0.1;
constexpr double kWatchSeconds = 0.1;
// A take plays on this far past its last note's end, so that end sounds.
constexpr double kTailBeats = 0.05;
// From the start, playback begins just before the first note, which is never cut.
constexpr double kLeadBeats = 0.01;

}  // namespace

namespace {

// Take playback enters the live path through the coordinator, as source kind 5.
struct CoordinatorSink final : TLRecordingPlaybackSink {
  void qms_manager_midi_playback_commands(const MidiCommandList& commands) override {
    QMSAudioManager::shared().qms_manager_midi_playback_commands(commands);
  }
};

}  // namespace

std::shared_ptr<TLRecordingPlayer> TLRecordingPlayer::shared() {
  static const auto player = [] {
    auto p = make(TLRecordingPlayerServices::host());
    p->tl_set_sink(std::make_shared<CoordinatorSink>());
    return p;
  }();
  return player;
}

std::shared_ptr<TLRecordingPlayer> TLRecordingPlayer::make(std::shared_ptr<TLRecordingPlayerServices> services) {
  return std::shared_ptr<TLRecordingPlayer>(new TLRecordingPlayer(std::move(services)));
}

TLRecordingPlayer::TLRecordingPlayer(std::shared_ptr<TLRecordingPlayerServices> services)
    : services_(std::move(services)) {}

TLRecordingPlayer::~TLRecordingPlayer() {
  ++*load_;
  // Nothing scheduled may reach a player that is gone.
  if (sequencer_) sequencer_->stop();
}

void TLRecordingPlayer::tl_set_sink(std::shared_ptr<TLRecordingPlaybackSink> sink) { sink_.store(std::move(sink)); }

struct TLRecordingPlayer::Loaded {
  WRLError error;  // when nothing plays
  std::shared_ptr<MidiSequence> sequence;
  std::shared_ptr<MidiSequencer> sequencer;
  TLRecordingScan scan;
  double firstSeconds = 0, duration = 0;
  TLTimelineNotes::Ptr notes;
};

void TLRecordingPlayer::tl_play_error(const std::string& path, const std::string& name, Completion done) {
  tl_play_from_error(path, name, 0, std::move(done));
}

void TLRecordingPlayer::tl_play_from_error(const std::string& path, const std::string& name, double position,
                                           Completion done) {
  tl_stop_posting(false);
  const std::uint64_t load = ++*load_;
  loading_ = true;
  loadingName_ = name;
  loadDone_ = std::move(done);
  // The load queue never holds the player: the last hold let go there would
  // end it off the main thread.
  services_->offMain([services = services_, current = load_, scheduler = weak_from_this(), load, path, name,
                      position] {
    if (current->load() != load) return;
    std::shared_ptr<Loaded> loaded = tl_load(path);
    if (current->load() != load) return;
    if (loaded->sequence) {
      // Made and given its tracks here: only the start is left to the main thread.
      loaded->sequencer = services->makeSequencer(loaded->sequence);
      loaded->sequencer->setSequenceLength(loaded->scan.lastBeat + kTailBeats);
      for (const auto& track : loaded->sequence->tracks()) loaded->sequencer->setCommandScheduler(track, scheduler);
    }
    services->onMain([services, scheduler, load, name, position, loaded = std::move(loaded)]() mutable {
      if (auto self = scheduler.lock())
        self->tl_loaded(load, name, position, std::move(loaded));
      else
        services->offMain([loaded = std::move(loaded)] {});
    });
  });
}

std::shared_ptr<TLRecordingPlayer::Loaded> TLRecordingPlayer::tl_load(const std::string& path) {
  auto loaded = std::make_shared<Loaded>();
  WRLError& error = loaded->error;
  // The file may be anything dropped into the folder: read only a regular
  // file, without blocking, and nothing larger than a take may be.
  std::string bytes, text;
  bool failed = false;
  if (!base::readRegularFile(path, MidiSequence::kMaxFileBytes, &bytes, &text)) {
    error = {2, "file", 0, text};
    failed = true;
  }
  // More tracks than can play are told from the chunk headers, before a
  // sequence of them all is built.
  if (tl_track_chunks(bytes) > kMaxTracks) {
    error = {2, kErrorDomain, kTooManyTracksCode, kTooManyTracksText};
    return loaded;
  }
  std::shared_ptr<MidiSequence> sequence;
  if (!bytes.empty()) {
    sequence = StandardMidiFile::read(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), &text);
    if (!sequence) error = {2, "midi", 0, text}, failed = true;
  }
  const TLRecordingScan scan = sequence ? TLRecordingScanNotes(*sequence) : TLRecordingScan{};
  if (scan.count == 0) {
    if (!failed) error = {2, kErrorDomain, kNoNotesCode, kNoNotesText};
    return loaded;
  }
  if (const int beyond = tl_beyond_what_plays(*sequence)) {
    error = {2, kErrorDomain, beyond, beyond == kTooManyTracksCode ? kTooManyTracksText : kTooDenseText};
    return loaded;
  }
  loaded->scan = scan;
  loaded->firstSeconds = TLRecordingSeconds(*sequence, scan.firstBeat);
  loaded->duration = std::max(TLRecordingSeconds(*sequence, scan.lastBeat) - loaded->firstSeconds, 0.0);
  loaded->notes = TLTimelineNotes::tl_notesFromSequence(*sequence);
  loaded->sequence = std::move(sequence);
  return loaded;
}

void TLRecordingPlayer::tl_loaded(std::uint64_t load, const std::string& name, double position,
                                  std::shared_ptr<Loaded> loaded) {
  if (load != load_->load()) {  // a newer request or a stop came after it was read
    tl_release_off_main(std::move(loaded));
    return;
  }
  loading_ = false;
  loadingName_.clear();
  const Completion done = std::move(loadDone_);
  loadDone_ = nullptr;
  if (!loaded->sequencer) {
    const WRLError error = loaded->error;
    tl_release_off_main(std::move(loaded));
    tl_post();
    if (done) done(false, error);
    return;
  }
  sequence_ = loaded->sequence;
  sequencer_ = loaded->sequencer;
  firstBeat_ = loaded->scan.firstBeat;
  endBeat_ = loaded->scan.lastBeat;
  firstSeconds_ = loaded->firstSeconds;
  tl_duration_ = loaded->duration;
  tl_file_name_ = name;
  ending_ = false;
  tl_notes_ = loaded->notes;
  const std::size_t count = loaded->scan.count;
  loaded.reset();
  sequencer_->play(tl_beat_for_position(position));
  watch_ = services_->every(kWatchSeconds, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tl_check_end();
  });
  WRLLog::shared().Log_varlog(4, "playing %s: %lu notes, %.1f s", name.c_str(), static_cast<unsigned long>(count),
                              tl_duration_);
  tl_post();
  if (done) done(true, {});
}

void TLRecordingPlayer::tl_release_off_main(std::shared_ptr<void> held) {
  if (held) services_->offMain([held = std::move(held)] {});
}

double TLRecordingPlayer::tl_beat_for_position(double x) const {
  if (x > 0.01) {
    const double beat = sequence_->beatForSeconds(std::min(x, tl_duration_) + firstSeconds_);
    if (std::isfinite(beat)) return std::max(std::min(beat, endBeat_), 0.0);
  }
  return std::max(firstBeat_ - kLeadBeats, 0.0);
}

std::size_t TLRecordingPlayer::tl_track_chunks(const std::string& bytes) {
  // Chunks are a tag and a big-endian length; the reader takes every "MTrk".
  std::size_t count = 0;
  for (std::size_t at = 0; bytes.size() - at >= 8;) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    const std::uint64_t length = (std::uint64_t(p[4]) << 24) | (p[5] << 16) | (p[6] << 8) | p[7];
    if (std::memcmp(p, "MTrk", 4) == 0) ++count;
    if (length > bytes.size() - at - 8) break;
    at += 8 + length;
  }
  return count;
}

int TLRecordingPlayer::tl_beyond_what_plays(const MidiSequence& sequence) {
  if (sequence.tracks().size() > kMaxTracks) return kTooManyTracksCode;
  // Notes starting in each look-ahead's span of time, counted in one pass.
  std::unordered_map<std::int64_t, std::size_t> starts;
  for (const auto& track : sequence.tracks())
    for (const auto& e : track->notes()) {
      if ((e.note.velocity & 0x7F) == 0) continue;
      const double seconds = TLRecordingSeconds(sequence, e.beat + track->offset());
      if (!std::isfinite(seconds)) continue;
      const auto span = static_cast<std::int64_t>(std::floor(seconds / MidiSequencer::kLookAheadSeconds));
      if (++starts[span] > kMaxNotesAtOnce) return kTooDenseCode;
    }
  return 0;
}

void TLRecordingPlayer::scheduleMIDICommands(const MidiCommandList& commands) {
  const std::uint64_t generation = my_generation.load();
  const std::uint64_t now = services_->clock()->now();
  // One delivery for the commands of one time: a chord is one task, not one a note.
  for (std::size_t i = 0; i < commands.size();) {
    std::size_t j = i + 1;
    while (j < commands.size() && commands[j]->timeStamp() == commands[i]->timeStamp()) ++j;
    MidiCommandList group(commands.begin() + static_cast<std::ptrdiff_t>(i), commands.begin() + static_cast<std::ptrdiff_t>(j));
    services_->deliverAt(std::max(commands[i]->timeStamp(), now),
                         [weak = weak_from_this(), generation, group = std::move(group)] {
                           auto self = weak.lock();
                           if (self && self->my_generation.load() == generation) self->tl_deliver(group);
                         });
    i = j;
  }
}

void TLRecordingPlayer::tl_deliver(const MidiCommandList& commands) {
  for (const auto& command : commands) {
    const auto bytes = command->bytes();
    if (bytes.size() >= 3 && bytes[0] >= 0x80 && bytes[0] <= 0x9F) {
      const int key = (bytes[0] & 0x0F) * 256 + (bytes[1] & 0x7F);
      if ((bytes[0] & 0xF0) == 0x90 && (bytes[2] & 0x7F) > 0) sounding_.insert(key);
      else sounding_.erase(key);
    }
  }
  if (auto sink = sink_.load()) sink->qms_manager_midi_playback_commands(commands);
}

void TLRecordingPlayer::tl_release_notes() {
  services_->deliverAt(services_->clock()->now(), [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->sounding_.empty()) return;
    const std::uint64_t now = self->services_->clock()->now();
    MidiCommandList offs;
    for (const int key : self->sounding_)
      offs.push_back(std::make_shared<MidiNoteOffCommand>(key & 0x7F, 0, (key >> 8) & 0x0F, now));
    self->sounding_.clear();
    if (auto sink = self->sink_.load()) sink->qms_manager_midi_playback_commands(offs);
  });
}

void TLRecordingPlayer::tl_seek(double x) {
  if (!sequencer_) return;
  ++endToken_;
  ending_ = false;
  endStop_.reset();
  // Once stopped, the sequencer hands nothing more over, so every command of
  // the old position is queued under the old generation and dropped.
  sequencer_->stop();
  ++my_generation;
  tl_release_notes();
  sequencer_->play(tl_beat_for_position(x));
  tl_post();
}

void TLRecordingPlayer::tl_check_end() {
  if (!sequencer_ || sequencer_->isPlaying() || ending_) return;
  ending_ = true;
  const std::uint64_t token = ++endToken_;
  const MidiSequencer* sequencer = sequencer_.get();
  endStop_ = services_->after(sequencer_->maximumLookAheadInterval() + kEndGraceSeconds,
                              [weak = weak_from_this(), sequencer, token] {
                                auto self = weak.lock();
                                if (self && self->sequencer_.get() == sequencer && self->endToken_ == token)
                                  self->tl_stop();
                              });
}

void TLRecordingPlayer::tl_stop() { tl_stop_posting(true); }

void TLRecordingPlayer::tl_stop_posting(bool post) {
  watch_.reset();
  endStop_.reset();
  ++*load_;
  loading_ = false;
  loadingName_.clear();
  loadDone_ = nullptr;
  if (sequencer_) sequencer_->stop();
  // Stopped, a take's sequencer, sequence and notes only wait to be freed,
  // which for a large one is no work for the main thread.
  if (sequencer_ || sequence_)
    tl_release_off_main(std::make_shared<std::tuple<std::shared_ptr<MidiSequencer>, std::shared_ptr<MidiSequence>,
                                                    TLTimelineNotes::Ptr>>(std::move(sequencer_), std::move(sequence_),
                                                                           std::move(tl_notes_)));
  sequencer_.reset();
  sequence_.reset();
  tl_file_name_.clear();
  tl_notes_ = TLTimelineNotes::tl_empty();
  ending_ = false;
  ++endToken_;
  ++my_generation;
  tl_release_notes();
  if (post) tl_post();
}

double TLRecordingPlayer::tl_position() const {
  if (!sequencer_) return 0;
  const double beat = sequencer_->isPlaying() ? sequencer_->currentBeat() : endBeat_;
  return std::clamp(TLRecordingSeconds(*sequence_, beat) - firstSeconds_, 0.0, tl_duration_);
}

double TLRecordingPlayer::tl_progress() const { return tl_duration_ > 0 ? tl_position() / tl_duration_ : 0; }

void TLRecordingPlayer::tl_post() {
  base::NotificationCenter::defaultCenter().post(kStateDidChange, std::any(this));
}
