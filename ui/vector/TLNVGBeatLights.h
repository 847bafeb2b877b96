#pragma once
// The metronome's bar as a row of circles, one per beat, the accented ones
// larger; while the metronome runs the beat that sounded last is lit and a
// ring flashes at each click. It follows the metronome's change notice and,
// only while the metronome runs, polls its beat clock 30 times a second,
// redrawing only when the lit beat or the quantised flash changes. Dynamic.
// Main thread only.

#include <cstdint>
#include <memory>

#include "platform/base/NotificationCenter.h"
#include "ui/vector/TLNVGWidget.h"

class QTimer;

// The circles for `n` beats (one below 2) in w x h with beat `current` lit.
void TLMetronomeDrawBeats(NVGcontext* vg, long n, long current, bool on, float w, float h, float flash);

class TLNVGBeatLights : public TLNVGWidget {
 public:
  explicit TLNVGBeatLights(QRectF frame = {});
  ~TLNVGBeatLights() override;

  void tl_metronome_changed();
  void tl_tick();
  void drawInContext(NVGcontext* vg) override;

  long current() const { return my_current; }
  float flash() const { return my_flash; }
  bool polling() const { return my_timer != nullptr; }
  // The flash for `seconds` since a click: 1 down to 0 over 150 ms in eighths.
  static float tl_flash_for(double seconds);

 private:
  long my_current = -1;
  std::unique_ptr<QTimer> my_timer;
  float my_flash = 0;
  base::NotificationCenter::Token my_observer = 0;
};
