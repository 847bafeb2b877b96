#pragma once
// The drawing functions every widget uses: the render pass and opacity stack
// (process-wide, main thread only), colour conversion, animated values, text
// laid out like a native text cell, and text runs drawn twice.

#include <QRectF>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/NanoVG.h"

class TLNVGHost;

// 0 draws everything, 1 the static pass, 2 the dynamic pass.
int TLNVGCurrentPass();
void TLNVGSetCurrentPass(int pass);

// The scene rectangle a partial frame redraws: a widget whose frame (with a
// margin for what it draws past its edges) misses it draws nothing of its own
// that pass; its children are asked in turn. Empty draws everything.
QRectF TLNVGCurrentDrawRegion();
void TLNVGSetDrawRegion(QRectF sceneRect);

// The current alpha becomes previous x factor and goes to NanoVG as global
// alpha; returns the previous one. A factor that is not a number counts as 0.
float TLNVGPushAlpha(NVGcontext* vg, double factor);
void TLNVGPopAlpha(NVGcontext* vg, float previous);
float TLNVGCurrentAlpha();

struct TLNVGRGBA {
  float r = 0, g = 0, b = 0, a = 0;
};

// sRGB of the colour with its alpha times the factor, clamped to 0..1 (red,
// green and blue are not clamped); none is opaque black.
NVGcolor TLNVGColorA(const gfx::Color* color, double factor);
inline NVGcolor TLNVGColorA(const gfx::Color& color, double factor) { return TLNVGColorA(&color, factor); }
inline NVGcolor TLNVGColor(const gfx::Color& color) { return TLNVGColorA(&color, 1.0); }
TLNVGRGBA TLNVGRGBAFrom(const gfx::Color* color, double factor);
TLNVGRGBA TLNVGRGBALerp(TLNVGRGBA a, TLNVGRGBA b, float t);
NVGcolor TLNVGColorFromRGBA(TLNVGRGBA rgba);

// An animated value; times are media time in seconds.
struct TLNVGAnim {
  float from = 0;
  float to = 0;
  double start = 0;
  double duration = 0;
  std::int32_t ease = 0;  // 0 linear, 1 ease-in (square), 2 ease-out (inverse square)
};
float TLNVGAnimValue(double t, const TLNVGAnim& anim);
// Starts a move to `target` from wherever the value is now.
void TLNVGAnimSet(TLNVGAnim* anim, std::int32_t ease, float target, double duration, double now);
// The monotonic clock the animations run on, in seconds.
double TLNVGMediaTime();

// Text alignments: 0 left, 1 right, 2 centre.
enum TLNVGTextAlignment : int { TLNVGAlignLeft = 0, TLNVGAlignRight = 1, TLNVGAlignCenter = 2 };

// Text wrapped inside `rect` (at most 8 rows; rows past the rectangle's bottom
// are dropped, the first always drawn). Nothing without a host, a font the host
// can load, or text.
void TLNVGDrawCellText(TLNVGHost* host, NVGcontext* vg, const std::string& text, const gfx::Font* font,
                       const gfx::Color& color, int alignment, QRectF rect);

// The run drawn twice: at x - spread and x + spread, or twice at x.
void TLNVGTextRun(NVGcontext* vg, const char* start, const char* end, float x, float y, float spread);

// Cell metrics of a font (cached per name and size for the whole run).
struct TLNVGCellMetrics {
  double leftInset = 0, topInset = 0, horizontalInsets = 0, verticalInsets = 0;
  double baselineOffset = 0, lineHeight = 0;
};
TLNVGCellMetrics TLNVGCellMetricsFor(const gfx::Font& font);
