/*
 * Draws a strip of notes as bars over time and pitch, with a playhead and a time label.
 * TLTimelineDraw gets its scale from tl_geometry, then paints from back to front: panel, pitch
 * lines, played area, bars, playhead, label. The bars come from the layer in the style when it
 * matches the notes and size, otherwise from tl_draw_bars. An empty or null list still gets the
 * panel and lines, but no bars or label.
 */
#include "ui/vector/TLTimelineDraw.h"

#include <algorithm>
#include <cmath>

#include "engine/TLRecordingList.h"
#include "ui/vector/TLTimelineLayer.h"

TLTimelineStyle TLTimelineStyleDefault() { return TLTimelineStyle{}; }

TLTimelineGeometry tl_geometry(const TLTimelineNotes& notes, double w, double h) {
  TLTimelineGeometry g;
  g.x = 6;
  g.y = 2;
  g.width = static_cast<float>(w - 12);
  g.height = static_cast<float>(h - 4);
  // The floor of half a second keeps the later divisions by duration away from zero.
  g.duration = std::max(notes.duration(), 0.5);
  if (notes.count() > 0) {
    g.lowPitch = notes.lowPitch();
    g.highPitch = notes.highPitch();
  }
  const std::int32_t span = g.highPitch - g.lowPitch;
  // Widens a narrow range to five rows: a single pitch 60 becomes 58 to 62, and at height 44 each
  // row is 8 high.
  if (span < 4) {
    g.lowPitch -= (4 - span) / 2;
    g.highPitch = g.lowPitch + 4;
  }
  g.rowHeight = static_cast<float>((h - 4) / (std::max(span, 4) + 1));
  g.minimumBar = static_cast<float>(std::min(std::max(h / 44, 1.0), 2.0) * 3);
  return g;
}

void tl_draw_bars(NVGcontext* vg, const TLTimelineNotes& notes, const TLTimelineGeometry& g) {
  const TLTimelineNote* records = notes.notes();
  if (!records) return;
  float bh = g.rowHeight > 4 ? g.rowHeight - 1 : g.rowHeight;
  bh = std::max(bh, g.minimumBar);
  const double k = g.width / g.duration;
  // Negative when the minimum bar is taller than its row, which keeps the bar centred on the row.
  const float inset = (g.rowHeight - bh) / 2;
  const float lowestTop = g.y + g.height - bh;
  const float radius = std::min(1.0f, bh / 3);
  nvgBeginPath(vg);
  for (std::uint64_t i = 0; i < notes.count(); ++i) {
    const TLTimelineNote& n = records[i];
    const float x = static_cast<float>(g.x + n.start * k);
    const float width = std::max(static_cast<float>(n.duration * k), g.minimumBar);
    float y = g.y + static_cast<float>(g.highPitch - n.note) * g.rowHeight + inset;
    // Tall bars in the outer rows would otherwise leave the area. The inner max keeps the upper
    // bound from falling below the lower one, which std::clamp requires.
    y = std::clamp(y, g.y, std::max(g.y, lowestTop));
    nvgRoundedRect(vg, x, y, width, bh, radius);
  }
  nvgFillColor(vg, nvgRGBAf(1, 0.5f, 0, 1));
  nvgFill(vg);
}

std::string tl_time(double seconds) { return TLRecordingList::tl_time_string(seconds); }

// A negative position means no playhead, so the total stands alone; a position past the end reads
// as the total.
std::string TLTimelineTimeLabel(const TLTimelineNotes& notes, double position) {
  if (position >= 0) return tl_time(std::min(position, notes.duration())) + " / " + tl_time(notes.duration());
  return tl_time(notes.duration());
}

void TLTimelineDraw(NVGcontext* vg, const TLTimelineNotes::Ptr& list, float w, float h, const TLTimelineStyle& style) {
  if (w < 4 || h < 4) return;
  const TLTimelineNotes& notes = list ? *list : *TLTimelineNotes::tl_empty();
  nvgBeginPath(vg);
  nvgRoundedRect(vg, 0.5f, 0.5f, w - 1, h - 1, style.radius);
  nvgFillColor(vg, nvgRGBAf(0, 0, 0, style.highlighted ? 0.45f : 0.24f));
  nvgFill(vg);

  const TLTimelineGeometry g = tl_geometry(notes, w, h);
  const bool cached = notes.count() > 0 && style.layer && list && style.layer->tl_matches_notes_width_height(vg, list, w, h);
  nvgSave(vg);
  nvgIntersectScissor(vg, g.x - 1, g.y - 1, g.width + 2, g.height + 2);
  nvgBeginPath(vg);
  for (std::int32_t p = g.lowPitch; p <= g.highPitch; ++p) {
    if (p % 12 != 0) continue;
    // The line runs along the lower edge of the row: with rows 8 high and a top pitch of 62, pitch
    // 60 gets y = 2 + 3 * 8 = 26.
    const float y = g.y + static_cast<float>(g.highPitch - p + 1) * g.rowHeight;
    nvgMoveTo(vg, g.x, y);
    nvgLineTo(vg, g.x + g.width, y);
  }
  nvgStrokeColor(vg, nvgRGBAf(1, 1, 1, 0.1f));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  float xp = 0;
  if (style.position >= 0) {
    xp = static_cast<float>(g.x + (std::min(style.position, g.duration) / g.duration) * g.width);
    nvgBeginPath(vg);
    nvgRect(vg, g.x, g.y, xp - g.x, g.height);
    nvgFillColor(vg, nvgRGBAf(1, 1, 1, 0.07f));
    nvgFill(vg);
  }
  if (notes.count() > 0 && !cached) tl_draw_bars(vg, notes, g);
  // The scissor ends before the playhead, whose marker at position 0 reaches left to 1.5 while the
  // scissor starts at 5.
  nvgRestore(vg);
  if (cached) style.layer->tl_composite(vg);

  if (style.position >= 0) {
    const NVGcolor white = nvgRGBAf(1, 1, 1, 0.95f);
    nvgBeginPath(vg);
    nvgRect(vg, xp - 0.75f, 2, 1.5f, h - 4);
    nvgFillColor(vg, white);
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgMoveTo(vg, xp - 4.5f, 1);
    nvgLineTo(vg, xp + 4.5f, 1);
    nvgLineTo(vg, xp, 6.5f);
    nvgClosePath(vg);
    nvgFillColor(vg, white);
    nvgFill(vg);
  }

  const float s = style.fontSize;
  if (notes.count() == 0 || style.fontId < 0 || !(s > 0)) return;
  const std::string text = TLTimelineTimeLabel(notes, style.position);
  // The font and size must be set before measuring, as nvgTextBounds uses the current text state.
  nvgFontFaceId(vg, style.fontId);
  nvgFontSize(vg, s);
  const float tw = nvgTextBounds(vg, 0, 0, text.c_str(), nullptr, nullptr);
  const float ph = s + 4;
  const float lx = w - g.x - tw - 6;
  // The label is dropped when it does not fit: at font size 10 the height must exceed 16, and for
  // text 60 wide the width must exceed 88.
  if (!(h - 2 > ph) || !(lx > g.x + 10)) return;
  nvgBeginPath(vg);
  nvgRoundedRect(vg, lx, g.y - 2, tw + 8, ph, ph / 2);
  nvgFillColor(vg, nvgRGBAf(0, 0, 0, 0.45f));
  nvgFill(vg);
  nvgFillColor(vg, nvgRGBAf(1, 1, 1, 0.85f));
  nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  nvgText(vg, lx + 4, g.y - 2 + ph / 2, text.c_str(), nullptr);
}
