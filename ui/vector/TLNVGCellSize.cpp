#include "ui/vector/TLNVGCellSize.h"

#include <algorithm>
#include <cstdio>
#include <map>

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
  const std::string key = text + buffer;
  auto& sizes = cache();
  auto it = sizes.find(key);
  if (it != sizes.end()) return it->second;
  const TLNVGCellMetrics m = TLNVGCellMetricsFor(font);
  const auto lines = 1 + std::count(text.begin(), text.end(), '\n');
  const double height = m.verticalInsets + m.lineHeight * static_cast<double>(lines);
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
  if (d > 0) {
    r.setHeight(size.height() - d);
    r.moveTop(d * 0.5 - lift);
    r.moveLeft(indent);
  }
  TLNVGDrawCellText(host, vg, title, &face, gfx::Color::calibratedRGB(1, 1, 1, 1), alignment, r);
}
