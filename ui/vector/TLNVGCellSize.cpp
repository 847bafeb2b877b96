/*
 * Measures, places and shortens control text. TLNVGDrawButtonTitle() picks a face with
 * TLNVGButtonTitleFont(), asks tl_cell_size() for the title's height, centres a rectangle of that
 * height and hands it to TLNVGDrawCellText(). tl_cell_size() keeps its results in a process-wide
 * map, while tl_ellipsized() stands apart and relies wholly on the caller's measure function.
 */
#include "ui/vector/TLNVGCellSize.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "ui/vector/TLNVGDrawing.h"

namespace {
std::map<std::string, double>& cache() {
  static std::map<std::string, double> sizes;
  return sizes;
}
}  // namespace

double tl_cell_size(const std::string& text, const gfx::Font& font, long alignment, QRectF rect) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "|%s|%.2f|%.1f|%.1f|%ld", font.postScriptName.c_str(), font.pointSize,
                rect.width(), rect.height(), alignment);
  // Rectangle and alignment only enter the key; the height comes from the font and the line
  // breaks, so wrapping is not counted.
  const std::string key = text + buffer;
  auto& sizes = cache();
  auto it = sizes.find(key);
  if (it != sizes.end()) return it->second;
  const TLNVGCellMetrics m = TLNVGCellMetricsFor(font);
  // "a\nb" has one break and counts as 2 lines; a trailing break adds an empty line.
  const auto lines = 1 + std::count(text.begin(), text.end(), '\n');
  const double height = m.verticalInsets + m.lineHeight * static_cast<double>(lines);
  // The map peaks at 513 entries; the next new text empties it and starts again at 1.
  if (sizes.size() > 512) sizes.clear();
  sizes.emplace(key, height);
  return height;
}

std::size_t tl_cell_size_cache_count() { return cache().size(); }

gfx::Font TLNVGButtonTitleFont(const std::optional<gfx::Font>& font) {
  if (font) return *font;
  if (auto named = gfx::Font::named("AvenirNext-Regular", 0.95 * gfx::Font::systemFontSize())) return *named;
  return gfx::Font::systemFont(gfx::Font::systemFontSize());
}

void TLNVGDrawButtonTitle(TLNVGHost* host, NVGcontext* vg, const std::string& title,
                          const std::optional<gfx::Font>& font, int alignment, QSizeF size, double lift, double indent) {
  if (title.empty()) return;
  const gfx::Font face = TLNVGButtonTitleFont(font);
  QRectF r(0, 0, size.width(), size.height());
  const float d = static_cast<float>(size.height() - tl_cell_size(title, face, alignment, r));
  // In a 30 high button a 20 high cell gives d = 10: the height becomes 20 and the top 5 - lift.
  // The height is set first because moveTop keeps it. With no room to spare, lift and indent are
  // not applied.
  if (d > 0) {
    r.setHeight(size.height() - d);
    r.moveTop(d * 0.5 - lift);
    r.moveLeft(indent);
  }
  TLNVGDrawCellText(host, vg, title, &face, gfx::Color::calibratedRGB(1, 1, 1, 1), alignment, r);
}

std::string tl_ellipsized(const std::string& text, double width, const std::function<double(const std::string&)>& measure) {
  if (measure(text) <= width) return text;
  static const std::string kEllipsis = "\u2026";
  // Character starts of the UTF-8 text, so no character is cut in two.
  std::vector<std::size_t> starts;
  // UTF-8 continuation bytes have the top bits 10, so a two-byte letter adds one start.
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  // The most characters that fit with the ellipsis (widths grow with length).
  auto head = [&](std::size_t characters) { return text.substr(0, characters < starts.size() ? starts[characters] : text.size()); };
  // The whole text is known not to fit, so at least one character is dropped.
  std::size_t low = 0, high = starts.size() - 1;
  while (low < high) {
    // Rounding up is what ends the loop: with low 2 and high 3, rounding down would pick 2 again
    // and change nothing.
    const std::size_t mid = (low + high + 1) / 2;
    if (measure(head(mid) + kEllipsis) <= width) low = mid;
    else high = mid - 1;
  }
  // When not even one character fits, low stays 0 and the result is the ellipsis alone, even if
  // that is wider than `width`.
  std::string kept = head(low);
  // No space is left hanging before the ellipsis.
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  return kept + kEllipsis;
}
