#pragma once
// What the metronome's settings side and its render share. Settings are
// written by the main thread and read by the render; the last click's time and
// beat are written by the render and read by the main thread (the beat
// lights). Every field that crosses threads is an atomic; the rest belong to
// the render alone. A torn pair of last click time and beat costs one wrong
// flash of the lights, nothing more.

#include <atomic>
#include <cstdint>

struct TLMetronomeState {
  // Written by the main thread.
  std::atomic<bool> on{false};
  std::atomic<double> bpm{120};
  std::atomic<std::int32_t> beatsPerBar{4};
  std::atomic<float> volume{0.7f};
  // Set by the main thread, taken (cleared) by the render.
  std::atomic<std::int32_t> restart{0};

  // Written by the render, read by the main thread. Host time 0: no click yet.
  std::atomic<std::uint64_t> lastClickTime{0};
  std::atomic<std::int32_t> lastClickBeat{0};

  // The render's own.
  double countdown = 0;      // frames until the next click
  double framesPerBeat = 0;  // at the tempo and rate of the last render
  std::int32_t nextBeat = 0;
  std::int32_t clickFramesLeft = 0;
  std::int32_t noiseFramesLeft = 0;
  double phase = 0;      // radians
  double phaseStep = 0;  // radians per frame
  float level = 0;       // volume squared times the beat's accent
  float envelope = 1;
  float decay = 0;  // envelope factor per frame
  std::uint32_t noiseState = 0x1234567;
};
