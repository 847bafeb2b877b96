/*
 * Turns the metronome's state into a drawn row of beats. A change notice reaches
 * tl_metronome_changed(), which creates or destroys the polling timer; each timeout runs
 * tl_tick(), which stores the beat and flash in my_current and my_flash and asks for a redraw, and
 * drawInContext() passes those two to TLMetronomeDrawBeats(). The metronome is looked up through
 * QMSShellSeams::shared() each time, so a newly installed one is picked up.
 */
#include "ui/vector/TLNVGBeatLights.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "ui/documents/QMSShellSeams.h"
#include "platform/base/MainQueue.h"

void TLMetronomeDrawBeats(NVGcontext* vg, long n, long current, bool on, float w, float h, float flash) {
  // Keeps the division below away from zero when the bar has no beats.
  n = std::max(n, 1L);
  const float cell = w / static_cast<float>(n);
  const float byHeight = h * 0.3f;
  // A height that is not a number leaves the radius to the cell width. With w 200, h 40 and 4
  // beats the cell is 50, giving 16 by width and 12 by height, so r is 12 and an accented circle
  // 15.
  const float r = std::isnan(byHeight) ? cell * 0.32f : std::min(cell * 0.32f, byHeight);
  const float cy = h / 2;
  for (long i = 0; i < n; ++i) {
    // Six beats read as two groups of three, so the fourth is accented as well as the first.
    const bool accented = i == 0 || (n == 6 && i == 3);
    const float radius = accented ? r * 1.25f : r;
    const float cx = (static_cast<float>(i) + 0.5f) * cell;
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, radius);
    if (!on) {
      nvgFillColor(vg, nvgRGBAf(0, 0, 0, 0.18f));
      nvgFill(vg);
      nvgStrokeColor(vg, nvgRGBAf(1, 1, 1, 0.25f));
      nvgStrokeWidth(vg, 1);
      nvgStroke(vg);
    } else if (i != current) {
      nvgFillColor(vg, nvgRGBAf(0, 0, 0, 0.3f));
      nvgFill(vg);
      nvgStrokeColor(vg, nvgRGBAf(1, 1, 1, 0.45f));
      nvgStrokeWidth(vg, 1);
      nvgStroke(vg);
    } else {
      const float alpha = 0.55f + 0.45f * flash;
      nvgFillColor(vg, accented ? nvgRGBAf(1, 0.5f, 0, alpha) : nvgRGBAf(1, 1, 1, alpha));
      nvgFill(vg);
      if (flash > 0) {
        // Filling does not clear the path; without a new one the stroke would outline the beat's
        // circle too.
        nvgBeginPath(vg);
        nvgCircle(vg, cx, cy, radius + 2.5f * flash);
        nvgStrokeColor(vg, nvgRGBAf(1, 1, 1, 0.6f * flash));
        nvgStrokeWidth(vg, 1.5f);
        nvgStroke(vg);
      }
    }
  }
}

TLNVGBeatLights::TLNVGBeatLights(QRectF frame) : TLNVGWidget(frame) {
  setTl_dynamic(true);
  my_observer = base::NotificationCenter::defaultCenter().addObserver(
      "TLMetronomeDidChange", &base::MainQueue::shared(), [this](const base::Notification&) { tl_metronome_changed(); });
  // The metronome may already be running, and no notice would come for that.
  tl_metronome_changed();
}

TLNVGBeatLights::~TLNVGBeatLights() {
  // The observer and timer callbacks capture this, so both must end with the widget.
  base::NotificationCenter::defaultCenter().removeObserver(my_observer);
  my_timer.reset();
}

void TLNVGBeatLights::tl_metronome_changed() {
  if (!QMSShellSeams::shared().metronome->on()) {
    my_timer.reset();
    my_current = -1;
    my_flash = 0;
  } else if (!my_timer) {
    my_timer = std::make_unique<QTimer>();
    my_timer->setInterval(std::chrono::milliseconds(33));  // 1/30 s
    my_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(my_timer.get(), &QTimer::timeout, [this] { tl_tick(); });
    my_timer->start();
  }
  setNeedsDisplay();
}

float TLNVGBeatLights::tl_flash_for(double seconds) {
  // At 0.05 s this is 0.667 * 8 = 5.33, rounded to 5, giving 0.625; from 0.15 s on it is 0.
  const double steps = std::max(0.0, 1 - seconds / 0.15) * 8;
  return static_cast<float>(std::round(steps) * 0.125);
}

void TLNVGBeatLights::tl_tick() {
  double seconds = 1e9;
  const long k = QMSShellSeams::shared().metronome->tl_beat_now(&seconds);
  const float f = k < 0 ? 0.0f : tl_flash_for(seconds);
  // Exact comparison works because flash values are multiples of 1/8, which a float holds exactly.
  if (k == my_current && f == my_flash) return;
  my_current = k;
  my_flash = f;
  setNeedsDisplay();
}

void TLNVGBeatLights::drawInContext(NVGcontext* vg) {
  auto& metronome = *QMSShellSeams::shared().metronome;
  TLMetronomeDrawBeats(vg, metronome.beatsPerBar(), my_current, metronome.on(), static_cast<float>(frame().width()),
                       static_cast<float>(frame().height()), my_flash);
}
