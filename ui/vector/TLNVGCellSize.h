#pragma once
// Measuring and choosing the text of the vector controls. Main thread only.

#include <QRectF>
#include <functional>
#include <optional>
#include <string>

#include "platform/gfx/Font.h"

// Height of a text cell holding `text` in `font` for `rect` and the alignment
// (one line per line of the text; an empty text measures one empty line).
// Cached by text, font, size, rectangle and alignment; the cache is emptied
// when it holds more than 512 entries as a new one is added.
double tl_cell_size(const std::string& text, const gfx::Font& font, long alignment, QRectF rect);
std::size_t tl_cell_size_cache_count();

class TLNVGHost;
struct NVGcontext;

// A button's white title in a cell of the button's size, centred vertically
// (then lifted by `lift`, and moved `indent` to the right) when the cell fits;
// a taller title starts at the button's top. Nothing for an empty title.
void TLNVGDrawButtonTitle(TLNVGHost* host, NVGcontext* vg, const std::string& title,
                          const std::optional<gfx::Font>& font, int alignment, QSizeF size, double lift, double indent);

// `text` as it fits on one line `width` wide, as `measure` gives a text's
// width: whole, or cut at a character and ended with an ellipsis ("…").
std::string tl_ellipsized(const std::string& text, double width, const std::function<double(const std::string&)>& measure);

// A button's title font: its own, else "AvenirNext-Regular" at 0.95 of the
// standard size, else the system font at the standard size.
gfx::Font TLNVGButtonTitleFont(const std::optional<gfx::Font>& font);
