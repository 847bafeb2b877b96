// The transport's render-thread side: no locks, no allocation, no logging.
#include <cmath>

#include "engine/QMSHostTransport.h"

// The plain load spares each query an exchange; the exchange then consumes the request once.
// Clearing tempoTaken_ makes the new start read the tempo again.
void QMSHostTransport::takeRestart() {
  if (!restart_.load(std::memory_order_relaxed) || !restart_.exchange(false, std::memory_order_acq_rel)) return;
  beat_ = 0;
  frame_ = 0;
  tempoTaken_ = false;
}

double QMSHostTransport::tempo() {
  takeRestart();
  if (!tempoTaken_) {
    const double t = tempo_.load(std::memory_order_relaxed);
    // A tempo that cannot be counted in keeps the last one.
    if (t > 0 && std::isfinite(t)) periodTempo_ = t;
    else if (!(periodTempo_ > 0)) periodTempo_ = 120;
    tempoTaken_ = true;
  }
  return periodTempo_;
}

double QMSHostTransport::beat() {
  takeRestart();
  return beat_;
}

double QMSHostTransport::frame() {
  takeRestart();
  return frame_;
}

std::uint32_t QMSHostTransport::framesToNextBeat(double rate) {
  const double now = beat();
  const double framesPerBeat = 60 * rate / tempo();
  // At beat 2.25, 120 bpm and 48,000 Hz, 0.75 of 24,000 frames gives 18,000. Taking off 1e-9 keeps
  // rounding noise from adding a frame.
  return static_cast<std::uint32_t>(std::ceil((std::ceil(now) - now) * framesPerBeat - 1e-9));
}

double QMSHostTransport::measureDownBeat() { return std::floor(beat() / kBeatsPerBar) * kBeatsPerBar; }

void QMSHostTransport::advance(std::uint32_t frames, double rate) {
  if (!(rate > 0)) return;
  const double t = tempo();
  // 480 frames at 120 bpm and 48,000 Hz add 0.02 beats.
  beat_ += frames * t / (60 * rate);
  frame_ += frames;
  tempoTaken_ = false;
}
