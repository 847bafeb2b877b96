/*
 * Keeps the metronome's settings for the audio render: setters check or clamp a value and store it
 * in the shared atomic state, from which the render makes the clicks. Changes of switch, tempo or
 * signature are announced through postChange, while signature and volume are also saved to the
 * defaults that the constructor reads back. In the other direction, tl_beat_now turns the click
 * time and beat published by the render into the beat being heard.
 */
#include "engine/TLMetronome.h"

#include <algorithm>
#include <cmath>

#include "engine/QMSSimpleAudioEngine.h"
#include "engine/TLMetronomeRender.h"
#include "platform/base/HostClock.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"

namespace {

constexpr double kTapSeriesGap = 2.0;  // seconds; a longer pause starts a new series
constexpr std::size_t kTapsKept = 4;

bool isSignature(std::int64_t beats) { return beats == 3 || beats == 4 || beats == 6; }

}  // namespace

TLMetronome& TLMetronome::shared() {
  static TLMetronome* metronome = [] {
    auto* made = new TLMetronome(tl_state, base::UserDefaults::standard());  // lives for the whole run
    // Registered after the constructor has reset the state, because noiseState is a plain field
    // that the render changes too.
    QMSSimpleAudioEngine::qms_set_metronome_render(&TLMetronomeRender);
    return made;
  }();
  return *metronome;
}

TLMetronome::TLMetronome(TLMetronomeState& state, base::UserDefaults& defaults, std::function<double()> now)
    : state_(state), defaults_(defaults), now_(std::move(now)) {
  // The host clock is monotonic: taps are never thrown by a change of the wall clock.
  if (!now_) now_ = [] { return base::hostTicksToSeconds(base::hostTimeNow()); };
  std::int32_t beats = 4;
  // A missing, mistyped or unlisted value, such as 5, leaves the default of 4.
  if (auto stored = defaults_.object(kBeatsPerBarKey); stored && stored->isInteger() && isSignature(stored->toInt()))
    beats = static_cast<std::int32_t>(stored->toInt());
  float volume = 0.7f;
  if (auto stored = defaults_.object(kVolumeKey); stored && stored->isNumber() && std::isfinite(stored->toReal()))
    volume = static_cast<float>(std::clamp(stored->toReal(), 0.0, 1.0));
  state_.beatsPerBar.store(beats);
  state_.volume.store(volume);
  state_.on.store(false);
  state_.bpm.store(120);
  state_.noiseState = 0x1234567;
}

bool TLMetronome::on() const { return state_.on.load(); }

void TLMetronome::setOn(bool on) {
  if (on == state_.on.load()) return;
  // The render sees the restart no later than the switch, so it starts on the downbeat.
  if (on) state_.restart.exchange(1);
  state_.on.exchange(on);
  postChange();
}

double TLMetronome::bpm() const { return state_.bpm.load(); }

void TLMetronome::setBpm(double bpm) {
  // The negated test refuses NaN along with zero and negatives; a low value such as 10 is then
  // raised to 20.
  if (!(bpm > 0)) return;
  bpm = std::clamp(bpm, kMinBpm, kMaxBpm);
  if (bpm == state_.bpm.load()) return;
  state_.bpm.exchange(bpm);
  postChange();
}

std::int64_t TLMetronome::beatsPerBar() const { return state_.beatsPerBar.load(); }

void TLMetronome::setBeatsPerBar(std::int64_t beats) {
  if (!isSignature(beats) || beats == state_.beatsPerBar.load()) return;
  state_.beatsPerBar.exchange(static_cast<std::int32_t>(beats));
  defaults_.set(kBeatsPerBarKey, beats);
  postChange();
}

float TLMetronome::volume() const { return state_.volume.load(); }

void TLMetronome::setVolume(float volume) {
  volume = volume > 0 ? std::min(volume, 1.0f) : 0.0f;
  state_.volume.exchange(volume);
  defaults_.set(kVolumeKey, volume);
}

std::string TLMetronome::tl_signature() const { return tl_signatureName(beatsPerBar()); }

const std::vector<std::int64_t>& TLMetronome::tl_signatures() {
  static const std::vector<std::int64_t> signatures{3, 4, 6};
  return signatures;
}

std::string TLMetronome::tl_signatureName(std::int64_t beats) {
  return beats == 6 ? "6/8" : std::to_string(beats) + "/4";
}

// Averages the gaps of the kept taps: 0, 0.5, 1.0 and 1.5 s give 1.5 / 3 = 0.5 s, so 120. The
// tempo is returned, not set.
double TLMetronome::tl_tap() {
  const double now = now_();
  if (!taps.empty() && now - taps.back() > kTapSeriesGap) taps.clear();
  taps.push_back(now);
  while (taps.size() > kTapsKept) taps.pop_front();
  if (taps.size() < 2) return 0;
  const double interval = (taps.back() - taps.front()) / static_cast<double>(taps.size() - 1);
  if (!(interval > 0)) return 0;
  return std::clamp(std::round(60 / interval), kMinBpm, kMaxBpm);
}

std::int64_t TLMetronome::tl_beat_now(double* seconds) const {
  if (seconds) *seconds = 1e9;
  // Acquire pairs with the release store in startClick, so the beat read below is at least as new
  // as this time.
  const std::uint64_t last = state_.lastClickTime.load(std::memory_order_acquire);
  if (!on() || last == 0) return -1;
  const std::int64_t bpb = beatsPerBar();
  // The signature may have changed since the click: beat 5 of 6/8 becomes 5 % 3 = 2 under 3/4.
  const std::int64_t k = state_.lastClickBeat.load(std::memory_order_relaxed) % bpb;
  const std::uint64_t t = base::hostTimeNow();
  if (t >= last) {
    if (seconds) *seconds = static_cast<double>(t - last) / tl_ticks_per_second;
    return k;
  }
  // The render works ahead of what is heard: the click is still to come, so
  // the beat before it is the one sounding.
  if (seconds) *seconds = 60 / bpm() - static_cast<double>(last - t) / tl_ticks_per_second;
  // Adding bpb keeps the remainder from going negative: before beat 0 of 4 comes (0 + 4 - 1) % 4 =
  // 3.
  return (k + bpb - 1) % bpb;
}

// The queued call captures this, so a metronome changed off the main thread must live until it has
// run.
void TLMetronome::postChange() {
  auto post = [this] { base::NotificationCenter::defaultCenter().post(kDidChangeNotification, this); };
  if (base::MainQueue::isMainThread())
    post();
  else
    base::MainQueue::shared().async(post);
}
