/*
 * Keeps an ordered list of items and draws it in passes, later items on top. A changed item calls
 * tl_item_changed, which turns its frame into a scene rectangle and asks the host to redraw that
 * part. Outside pass 0, drawInContext paints keys and letters at time infinity, in their end
 * state; the dynamic pass then repaints the regions still changing at the present time, and the
 * pulses last. Items and draws both take the time from tl_now, so stored starts and draw times can
 * be compared.
 */
#include "ui/vector/TLNVGKeyboard.h"

#include <limits>
#include <map>
#include <string>
#include <utility>

#include "platform/gfx/FontLibrary.h"
#include "ui/vector/TLNVGDrawing.h"
#include "ui/vector/TLNVGHost.h"
#include "ui/vector/TLNVGKey.h"

TLNVGKeyboard::TLNVGKeyboard(QRectF frame) : TLNVGWidget(frame) {}

void TLNVGKeyboard::tl_addItem(std::shared_ptr<TLNVGKeyboardItem> item) {
  // Done before the move below empties `item`. shared_from_this throws std::bad_weak_ptr unless a
  // shared_ptr already owns the keyboard, so a constructor can't add items.
  item->setKeyboard(std::static_pointer_cast<TLNVGKeyboard>(shared_from_this()));
  my_items.push_back(std::move(item));
  setNeedsDisplay();
}

QRectF TLNVGKeyboard::tl_sceneRectOf(const TLNVGKeyboardItem& item) const {
  const QRectF board = tl_rectInScene();
  // With the board at (100, 50), 400 by 60, a key framed (20, 10, 12, 80) moves to (120, 60) and
  // its height is cut from 80 to 50, at the board's lower edge of 110.
  return item.frame().translated(board.topLeft()) & board;
}

void TLNVGKeyboard::tl_itemChanged(const TLNVGKeyboardItem& item, double seconds) {
  TLNVGHost* host = tl_host();
  if (!host) return;
  const QRectF rect = tl_sceneRectOf(item);
  if (tl_isDynamic()) {
    host->tl_setNeedsRenderInRect(rect);
  } else {
    host->tl_invalidateStaticInRect(rect);
  }
  if (seconds > 0) host->tl_animateFor_inRect(seconds, rect);
}

void TLNVGKeyboard::tl_dynamicItemChanged(const TLNVGKeyboardItem& item, double seconds) {
  TLNVGHost* host = tl_host();
  if (!host) return;
  const QRectF rect = tl_sceneRectOf(item);
  host->tl_setNeedsRenderInRect(rect);
  if (seconds > 0) host->tl_animateFor_inRect(seconds, rect);
}

namespace {
// What an item may draw past its frame (antialiased edges), in scene units.
constexpr double kItemMargin = 2;
}  // namespace

bool TLNVGKeyboard::tl_inDrawRegion(const TLNVGKeyboardItem& item) const {
  const QRectF region = TLNVGCurrentDrawRegion();
  if (region.isEmpty()) return true;
  // The region is in scene units, so the frame is moved there before the test. The margin errs
  // toward drawing: an extra item costs a little time, a skipped one would leave a hole.
  const QRectF board = tl_rectInScene();
  return item.frame()
      .translated(board.topLeft())
      .adjusted(-kItemMargin, -kItemMargin, kItemMargin, kItemMargin)
      .intersects(region);
}

double TLNVGKeyboard::tl_now() const {
  const TLNVGHost* host = tl_host();
  return host ? host->tl_media_time() : TLNVGMediaTime();
}

void TLNVGKeyboard::tl_draw_items_pulses_others(NVGcontext* vg, bool pulses, bool others) {
  nvgSave(vg);
  // White keys reach below the widget; their lower end is cut off here.
  nvgIntersectScissor(vg, 0, 0, static_cast<float>(frame().width()), static_cast<float>(frame().height()));
  const double now = tl_now();
  // The static layer holds keys and letters as their changes end; the dynamic
  // pass draws them on their way there.
  const double othersAt = pulses ? now : std::numeric_limits<double>::infinity();
  TLNVGHost* host = tl_host();
  for (const auto& item : my_items) {
    const bool pulse = item->tl_isPulse();
    // A partial frame clips every pixel outside its region away: items there
    // are spared their paths.
    if ((pulse ? pulses : others) && tl_inDrawRegion(*item)) item->tl_draw_host_now(vg, host, pulse ? now : othersAt);
  }
  nvgRestore(vg);
}

void TLNVGKeyboard::tl_draw_changing_items(NVGcontext* vg, TLNVGHost* host, double now) {
  for (const auto& changing : my_items) {
    // An item whose change ends exactly at `now` is left out, as its end state is what the static
    // layer holds.
    if (!(changing->tl_changing_until() > now) || !tl_inDrawRegion(*changing)) continue;
    // Its neighbours overlap it (black keys over white ones): everything in its
    // region is drawn again, in order, cut to the region.
    const QRectF region = changing->frame();
    nvgSave(vg);
    nvgIntersectScissor(vg, static_cast<float>(region.x()), static_cast<float>(region.y()),
                        static_cast<float>(region.width()), static_cast<float>(region.height()));
    for (const auto& item : my_items) {
      // Pulses are left out because drawDynamicContentInContext paints them afterwards, over the
      // repainted keys.
      if (item->tl_isPulse() || !item->frame().intersects(region)) continue;
      item->tl_draw_host_now(vg, host, now);
    }
    nvgRestore(vg);
  }
}

void TLNVGKeyboard::drawInContext(NVGcontext* vg) {
  // In pass 0 pulses and the other items are drawn together at the present time; otherwise pulses
  // are left to the dynamic pass.
  tl_draw_items_pulses_others(vg, TLNVGCurrentPass() == 0, true);
}

void TLNVGKeyboard::drawDynamicContentInContext(NVGcontext* vg) {
  nvgSave(vg);
  nvgIntersectScissor(vg, 0, 0, static_cast<float>(frame().width()), static_cast<float>(frame().height()));
  tl_draw_changing_items(vg, tl_host(), tl_now());
  nvgRestore(vg);
  tl_draw_items_pulses_others(vg, true, false);
}

TLNVGKeyboardHit TLNVGKeyboard::tl_hitTest(QPointF p) const {
  if (p.x() < 0 || p.x() >= frame().width() || p.y() < 0 || p.y() >= frame().height()) return {};
  // The last item added lies on top and wins: a black key added after its white neighbours takes
  // the point where they overlap, and a letter lying over a key hides it.
  for (auto it = my_items.rbegin(); it != my_items.rend(); ++it) {
    const QRectF f = (*it)->frame();
    // Right and bottom edges are exclusive: with keys spanning 0 to 20 and 20 to 40, x = 20 finds
    // the second alone.
    if (p.x() < f.x() || p.x() >= f.right() || p.y() < f.y() || p.y() >= f.bottom()) continue;
    if (auto key = std::dynamic_pointer_cast<TLNVGKey>(*it)) return TLNVGKeyboardHit::keyOf(std::move(key));
    return TLNVGKeyboardHit::keyboard();
  }
  return TLNVGKeyboardHit::keyboard();
}

void TLNVGKeyboard::tl_mouseDown_at(QMouseEvent* event, QPointF point) {
  if (my_mouse_delegate) my_mouse_delegate->tl_keyboard_mouseDown_at(event, point);
}

void TLNVGKeyboard::tl_mouseDragged_at(QMouseEvent* event, QPointF point) {
  if (my_mouse_delegate) my_mouse_delegate->tl_keyboard_mouseDragged_at(event, point);
}

void TLNVGKeyboard::tl_mouseUp_at(QMouseEvent* event, QPointF point) {
  if (my_mouse_delegate) my_mouse_delegate->tl_keyboard_mouseUp_at(event, point);
}

// --- items ---

double TLNVGKeyboardItem::tl_now() const {
  auto board = keyboard();
  return board ? board->tl_now() : TLNVGMediaTime();
}

void TLNVGKeyboardItem::tl_item_changed(double seconds) const {
  if (auto board = keyboard()) board->tl_itemChanged(*this, seconds);
}

void TLNVGKeyboardItem::tl_dynamic_item_changed(double seconds) const {
  if (auto board = keyboard()) board->tl_dynamicItemChanged(*this, seconds);
}

// Leaves its font, fill colour and alignment set in the context, since it saves and restores
// nothing.
void tl_draw_text(TLNVGHost* host, NVGcontext* vg, const std::string& text, const gfx::Font& font, int alignment,
                  NVGcolor color, float x, float y, float spread) {
  if (!host || text.empty()) return;
  const int id = host->tl_fontIdFor(&font);
  if (id < 0) return;
  int align = NVG_ALIGN_LEFT;
  if (alignment == TLNVGAlignRight) align = NVG_ALIGN_RIGHT;
  if (alignment == TLNVGAlignCenter) align = NVG_ALIGN_CENTER;
  nvgFontFaceId(vg, id);
  nvgFontSize(vg, host->tl_fontSizeFor(&font));
  nvgFillColor(vg, color);
  nvgTextAlign(vg, align | NVG_ALIGN_BASELINE);
  TLNVGTextRun(vg, text.data(), text.data() + text.size(), x, y, spread);
}

double tl_font_ascent(const gfx::Font& font) {
  static std::map<std::pair<std::string, double>, double> cache;
  const auto key = std::make_pair(font.postScriptName, font.pointSize);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto& library = gfx::FontLibrary::shared();
  auto file = library.fileFor(font.postScriptName);
  if (!file) file = library.fileFor(gfx::FontLibrary::kSystemFace);
  const auto metrics = file ? library.metricsOf(*file) : std::nullopt;
  // Size 8 with an ascender of 750 in 1000 units per em gives 6. Without usable metrics the result
  // is 8 * 0.8 = 6.4, and that estimate is cached too, so a face that loads later doesn't replace
  // it.
  const double ascent = metrics && metrics->unitsPerEm > 0
                            ? font.pointSize * metrics->ascender / metrics->unitsPerEm
                            : font.pointSize * 0.8;
  cache.emplace(key, ascent);
  return ascent;
}
