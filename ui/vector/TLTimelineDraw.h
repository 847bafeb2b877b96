#pragma once
// A take's notes drawn as a small piano roll: a dark rounded panel, a faint
// line at every C, one orange bar per note (time across, pitch upwards), the
// part already played lightened, a playhead and a time label. The bars can
// come from a cached layer (TLTimelineLayer) instead of being drawn each
// frame. Main thread only.

#include <cstdint>
#include <string>

#include "engine/TLTimelineNotes.h"
#include "platform/gfx/NanoVG.h"

class TLTimelineLayer;

struct TLTimelineStyle {
  float radius = 6;
  float fontSize = 0;  // 0: no label
  std::int32_t fontId = -1;  // negative: no label
  double position = -1;  // seconds; negative: no playhead, nothing played
  bool highlighted = false;
  TLTimelineLayer* layer = nullptr;
};

TLTimelineStyle TLTimelineStyleDefault();

// Where the bars go for a list in a widget of w x h.
struct TLTimelineGeometry {
  float x = 0, y = 0, width = 0, height = 0;
  double duration = 0.5;
  std::int32_t lowPitch = 60, highPitch = 71;
  float rowHeight = 0;
  float minimumBar = 3;
};

TLTimelineGeometry tl_geometry(const TLTimelineNotes& notes, double w, double h);

// One timeline at the origin of the current transform.
void TLTimelineDraw(NVGcontext* vg, const TLTimelineNotes::Ptr& notes, float w, float h, const TLTimelineStyle& style);
// The bars alone, one path filled orange; nothing for an empty list.
void tl_draw_bars(NVGcontext* vg, const TLTimelineNotes& notes, const TLTimelineGeometry& g);

// "position / duration" (the position clamped to the duration) with a
// position of 0 or more, else the duration alone.
std::string TLTimelineTimeLabel(const TLTimelineNotes& notes, double position);
// Seconds rounded to the nearest whole (negatives as 0): "m:ss", or "h:mm:ss" from an hour.
std::string tl_time(double seconds);
