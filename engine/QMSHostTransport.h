#pragma once
// The musical position one graph answers its units: beats counted from where
// the transport started, at the project tempo, in 4/4. The render thread owns
// the position; other threads only set the tempo (QMSSimpleAudioEngine's
// my_tempo, read here) and ask for a restart.
//
// A period's tempo is the one in force when the period first asks for it, so a
// change made between two periods is heard from the next one on; the position
// moves by each period's frames at that period's tempo.

#include <atomic>
#include <cstdint>

class QMSHostTransport {
 public:
  static constexpr std::uint32_t kBeatsPerBar = 4;
  static constexpr std::uint32_t kBeatUnit = 4;

  explicit QMSHostTransport(const std::atomic<double>& tempo) : tempo_(tempo) {}

  // Any thread: the next period starts at beat 0, frame 0.
  void restart() { restart_.store(true, std::memory_order_release); }

  // Render thread. The answers for the period being rendered.
  double beat();
  double tempo();
  double frame();
  // Frames at `rate` from the period's first frame to the next beat; 0 on a beat.
  std::uint32_t framesToNextBeat(double rate);
  // The beat the current bar started on.
  double measureDownBeat();
  // After each period: moves the position by its frames at its tempo.
  void advance(std::uint32_t frames, double rate);

 private:
  void takeRestart();

  const std::atomic<double>& tempo_;
  std::atomic<bool> restart_{true};
  // Render thread only.
  double beat_ = 0;
  double frame_ = 0;
  double periodTempo_ = 0;
  bool tempoTaken_ = false;
};
