#pragma once
// The metronome: one shared instance that the interface switches on and off
// and sets (tempo, beats per bar, click volume, tap tempo). The click itself is
// rendered by TLMetronomeRender on the audio render thread from the state this
// object writes. Beats per bar and volume are kept in the user defaults.
// Main thread, except where said.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/TLMetronomeState.h"

namespace base {
class UserDefaults;
}

class TLMetronome {
 public:
  // Posted on the main thread after `on`, `bpm` or `beatsPerBar` changed
  // (never for the volume); the object is the TLMetronome*.
  static constexpr const char* kDidChangeNotification = "TLMetronomeDidChange";
  static constexpr const char* kBeatsPerBarKey = "TLMetronome.beatsPerBar";
  static constexpr const char* kVolumeKey = "TLMetronome.volume";
  static constexpr double kMinBpm = 20, kMaxBpm = 300;

  // The run's metronome on the process state, with the standard user
  // defaults. The first call also hands the click render to the audio graphs.
  static TLMetronome& shared();

  // A metronome on a state and defaults of the caller's; `now` is a steady
  // clock in seconds for the tap tempo (the host clock unless given).
  TLMetronome(TLMetronomeState& state, base::UserDefaults& defaults, std::function<double()> now = {});
  TLMetronome(const TLMetronome&) = delete;
  TLMetronome& operator=(const TLMetronome&) = delete;

  bool on() const;
  void setOn(bool on);
  double bpm() const;
  void setBpm(double bpm);
  std::int64_t beatsPerBar() const;
  void setBeatsPerBar(std::int64_t beats);
  float volume() const;
  void setVolume(float volume);

  std::string tl_signature() const;
  static const std::vector<std::int64_t>& tl_signatures();
  static std::string tl_signatureName(std::int64_t beats);

  // Registers a tap and answers the tempo it implies, or 0.
  double tl_tap();
  // The index in the bar of the beat that sounded last and the seconds since
  // it (in `seconds`), or -1 with 1e9 while off or before the first click.
  std::int64_t tl_beat_now(double* seconds) const;

  TLMetronomeState& state() { return state_; }

 private:
  void postChange();

  TLMetronomeState& state_;
  base::UserDefaults& defaults_;
  std::function<double()> now_;
  std::deque<double> taps;
};
