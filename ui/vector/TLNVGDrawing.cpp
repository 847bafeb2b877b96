/*
 * Keeps the render state shared by the widget tree and supplies the colour, animation and text
 * helpers. Pass and region are only stored here for others to read, while opacity is also sent to
 * NanoVG. There is no stack object: each TLNVGPushAlpha() returns the earlier alpha, and its
 * caller must give that value back to TLNVGPopAlpha(), innermost first. For text,
 * TLNVGDrawCellText() combines the host's font id and size, the line positions from
 * TLNVGCellMetricsFor() and NanoVG's row breaking.
 */
#include "ui/vector/TLNVGDrawing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/gfx/FontLibrary.h"
#include "ui/vector/TLNVGHost.h"

namespace {

int g_pass = 0;
float g_alpha = 1.0f;
QRectF g_region;

// Only NaN is replaced; an infinity passes through, and TLNVGRGBAFrom() clamps it afterwards.
float finiteOrZero(double v) { return std::isnan(v) ? 0.0f : static_cast<float>(v); }

}  // namespace

int TLNVGCurrentPass() { return g_pass; }
void TLNVGSetCurrentPass(int pass) { g_pass = pass; }
QRectF TLNVGCurrentDrawRegion() { return g_region; }
void TLNVGSetDrawRegion(QRectF sceneRect) { g_region = sceneRect; }
float TLNVGCurrentAlpha() { return g_alpha; }

float TLNVGPushAlpha(NVGcontext* vg, double factor) {
  const float previous = g_alpha;
  // nvgGlobalAlpha replaces the alpha rather than multiplying it, so the product is kept here: 0.5
  // pushed inside 0.5 gives 0.25.
  g_alpha = previous * finiteOrZero(factor);
  nvgGlobalAlpha(vg, g_alpha);
  return previous;
}

void TLNVGPopAlpha(NVGcontext* vg, float previous) {
  g_alpha = std::isnan(previous) ? 0.0f : previous;
  nvgGlobalAlpha(vg, g_alpha);
}

TLNVGRGBA TLNVGRGBAFrom(const gfx::Color* color, double factor) {
  const std::array<double, 4> c = color ? color->toSRGB() : std::array<double, 4>{0, 0, 0, 1};
  // A native colour's own alpha never exceeds 1; the factor's product is clamped again.
  const double own = std::clamp(static_cast<double>(finiteOrZero(c[3])), 0.0, 1.0);
  // Clamping twice matters: an own alpha of 1.5 with factor 0.5 gives 0.5, not 0.75. NaN is
  // removed first because std::clamp would let it through.
  const double alpha = std::clamp(static_cast<double>(finiteOrZero(factor * own)), 0.0, 1.0);
  return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), static_cast<float>(alpha)};
}

NVGcolor TLNVGColorA(const gfx::Color* color, double factor) { return TLNVGColorFromRGBA(TLNVGRGBAFrom(color, factor)); }

NVGcolor TLNVGColorFromRGBA(TLNVGRGBA rgba) { return nvgRGBAf(rgba.r, rgba.g, rgba.b, rgba.a); }

// t is not clamped, so a value outside 0..1 extrapolates past the two colours.
TLNVGRGBA TLNVGRGBALerp(TLNVGRGBA a, TLNVGRGBA b, float t) {
  return {a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), a.a + t * (b.a - a.a)};
}

float TLNVGAnimValue(double t, const TLNVGAnim& anim) {
  // Tested first, so a zero duration never reaches the division; a default TLNVGAnim therefore
  // reads as its `to`, 0.
  if (anim.duration <= 0 || t >= anim.start + anim.duration) return anim.to;
  if (t <= anim.start) return anim.from;
  double p = (t - anim.start) / anim.duration;
  // Halfway, p = 0.5 becomes 0.25 with ease 1 and 0.75 with ease 2; other values stay linear.
  if (anim.ease == 1) {
    p = p * p;
  } else if (anim.ease == 2) {
    p = 1 - (1 - p) * (1 - p);
  }
  return static_cast<float>(anim.from + (static_cast<double>(anim.to) - anim.from) * p);
}

void TLNVGAnimSet(TLNVGAnim* anim, std::int32_t ease, float target, double duration, double now) {
  // Must come before the other fields are overwritten, as it evaluates the old move. A linear 0 to
  // 1 move stopped at a quarter of its time continues from 0.25, without a jump.
  anim->from = TLNVGAnimValue(now, *anim);
  anim->to = target;
  anim->start = now;
  anim->duration = duration;
  anim->ease = ease;
}

double TLNVGMediaTime() {
  // The clock's origin is unspecified, so compare these times only with others from the same
  // clock.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TLNVGTextRun(NVGcontext* vg, const char* start, const char* end, float x, float y, float spread) {
  if (spread > 0) {
    nvgText(vg, x - spread, y, start, end);
    nvgText(vg, x + spread, y, start, end);
  } else {
    // Two draws at one spot thicken the antialiased edges: half coverage becomes three quarters.
    nvgText(vg, x, y, start, end);
    nvgText(vg, x, y, start, end);
  }
}

// A borderless text cell places its title on its whole bounds; the two-unit
// line padding is applied where rows are placed. Baseline and line height are
// the face's own, each part rounded as a text layout rounds them.
TLNVGCellMetrics TLNVGCellMetricsFor(const gfx::Font& font) {
  static std::map<std::string, TLNVGCellMetrics> cache;
  char key[512];
  std::snprintf(key, sizeof key, "%s-%.3f", font.postScriptName.c_str(), font.pointSize);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  auto& library = gfx::FontLibrary::shared();
  auto file = library.fileFor(font.postScriptName);
  // A face without a file is measured with the system face but cached under its own name.
  if (!file) file = library.fileFor(gfx::FontLibrary::kSystemFace);
  TLNVGCellMetrics metrics;
  if (auto face = file ? library.metricsOf(*file) : std::nullopt) {
    const double unit = font.pointSize / face->unitsPerEm;
    const double ascent = std::round(face->ascender * unit);
    metrics.baselineOffset = ascent;
    // The descender is negative below the baseline, hence the sign change, and a negative line gap
    // counts as 0. At 16 points with 1000 units per em, ascender 1000, descender -300 and no gap,
    // this is 16 + 5 = 21.
    metrics.lineHeight = ascent + std::round(-face->descender * unit) + std::round(std::max(0, face->lineGap) * unit);
  } else {
    // Without face metrics the size alone decides: 20 points give a baseline at 16 and lines of
    // 24. This estimate is cached like a measured result.
    metrics.baselineOffset = std::round(font.pointSize * 0.8);
    metrics.lineHeight = std::round(font.pointSize * 1.2);
  }
  cache.emplace(key, metrics);
  return metrics;
}

void TLNVGDrawCellText(TLNVGHost* host, NVGcontext* vg, const std::string& text, const gfx::Font* font,
                       const gfx::Color& color, int alignment, QRectF rect) {
  if (!host || !font || text.empty()) return;
  const int fontId = host->tl_fontIdFor(font);
  if (fontId < 0) return;
  const TLNVGCellMetrics m = TLNVGCellMetricsFor(*font);
  const double width = rect.width() - m.horizontalInsets;
  const double top = rect.y() + m.topInset;
  // The half unit of slack keeps a last row that fits exactly: in a rectangle 40 high with lines
  // of 20, the second row ends at 40 and stays, a third would end at 60 and is dropped.
  const double bottom = top + rect.height() - m.verticalInsets + 0.5;
  const double left = rect.x() + m.leftInset;

  // Font and size must be set before nvgTextBreakLines, which measures with NanoVG's current
  // state.
  nvgFontFaceId(vg, fontId);
  nvgFontSize(vg, host->tl_fontSizeFor(font));
  nvgFillColor(vg, TLNVGColor(color));
  nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);

  NVGtextRow rows[8];
  const char* start = text.data();
  const char* end = start + text.size();
  // The 4 is the two-unit padding on both sides; the minimum of 1 keeps the break width positive
  // in a very narrow cell.
  const int count = nvgTextBreakLines(vg, start, end, static_cast<float>(std::max(width - 4, 1.0)), rows, 8);
  for (int i = 0; i < count; ++i) {
    const double y = top + i * m.lineHeight;
    if (i > 0 && y + m.lineHeight > bottom) break;
    double x;
    // With a width of 100 and a row of 30, right alignment starts at left + 68, centre at left +
    // 35 and left at left + 2.
    if (alignment == TLNVGAlignRight) {
      x = left + width - 2 - rows[i].width;
    } else if (alignment == TLNVGAlignCenter) {
      x = left + width * 0.5 - rows[i].width * 0.5;
    } else {
      x = left + 2;
    }
    const float baseline = static_cast<float>(y + m.baselineOffset);
    nvgText(vg, static_cast<float>(x), baseline, rows[i].start, rows[i].end);
    nvgText(vg, static_cast<float>(x), baseline, rows[i].start, rows[i].end);
  }
}
