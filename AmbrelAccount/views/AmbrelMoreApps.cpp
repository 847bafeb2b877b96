/*
 * Shows the other programs as tiles grouped in sections. sections() sorts the entries by
 * collection, the constructor gives each group a title and a grid, and the grid works out columns
 * and row heights from its width. A tile uses its bundled icon if that loads, otherwise asks the
 * account service for one when first shown, and draws the mark until an icon arrives. A tile's
 * measured height and its painting use the same offsets and have to be changed together.
 */
#include "AmbrelAccount/views/AmbrelMoreApps.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/views/AmbrelFont.h"
#include "AmbrelAccount/views/AmbrelLabel.h"
#include "AmbrelAccount/views/AmbrelMark.h"
#include "AmbrelAccount/views/AmbrelPalette.h"
#include "AmbrelAccount/views/AmbrelURLOpener.h"
#include "platform/net/HttpSession.h"

namespace {
constexpr int kMinColumn = 76, kMaxColumn = 110, kGap = 8, kRowGap = 12;

// The tiles of one section, laid out in the adaptive columns.
class TileGrid : public QWidget {
 public:
  explicit TileGrid(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); }
  // Filled in by AmbrelMoreApps. The tiles are children of the grid, which deletes them; the
  // vector gives their order.
  std::vector<AmbrelAppTile*> tiles;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  // Four columns at their smallest with a gap each: 336 wide, for which columns() gives 4 again.
  QSize sizeHint() const override { return {4 * (kMinColumn + kGap), heightForWidth(4 * (kMinColumn + kGap))}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // Measures and, when apply is set, also places the tiles, so the height reported to the layout
  // matches what resizeEvent() does. Rows take the height of their tallest tile. At width 320
  // there are 3 columns of 101.33: the tiles are 101 wide and start at 0, 109 and 219.
  int place(int width, bool apply) const {
    const int n = AmbrelMoreApps::columns(width);
    const double column = AmbrelMoreApps::columnWidth(width);
    int y = 0;
    for (std::size_t start = 0; start < tiles.size(); start += n) {
      int rowHeight = 0;
      for (std::size_t i = start; i < std::min(tiles.size(), start + n); ++i) {
        const int h = tiles[i]->heightForWidth(static_cast<int>(column));
        rowHeight = std::max(rowHeight, h);
        if (apply)
          tiles[i]->setGeometry(static_cast<int>(std::lround((i - start) * (column + kGap))), y,
                                static_cast<int>(column), h);
      }
      y += rowHeight + kRowGap;
    }
    // The loop adds a gap after the last row too, which is taken off here.
    return tiles.empty() ? 0 : y - kRowGap;
  }
};

QFont nameFont() { return AmbrelFont::avenir(AmbrelFont::TextStyle::caption2); }
QFont captionFont() { return AmbrelFont::avenir(10, AmbrelFont::Weight::medium); }
}  // namespace

std::vector<AmbrelMoreApps::Section> AmbrelMoreApps::sections(const std::vector<AmbrelOtherApp>& apps) {
  const auto& fixed = AmbrelOtherApp::collectionOrder();
  std::set<std::string> extra;
  // Collections outside the fixed order are gathered in a set, so they follow it once each, sorted
  // by key. Without this their programs would not be shown.
  for (const auto& app : apps)
    if (std::find(fixed.begin(), fixed.end(), app.collection) == fixed.end()) extra.insert(app.collection);
  std::vector<std::string> order = fixed;
  order.insert(order.end(), extra.begin(), extra.end());
  std::vector<Section> result;
  for (const auto& key : order) {
    Section section{key, {}};
    for (const auto& app : apps)
      if (app.collection == key) section.second.push_back(app);
    // Collections without programs get no section. Within a section the programs keep the order
    // they came in.
    if (!section.second.empty()) result.push_back(std::move(section));
  }
  return result;
}

// n columns need 84n - 8 pixels, hence the added gap before dividing: 160 gives 168 / 84 = 2,
// while 159 gives 1. At least 1, since columnWidth() divides by the result and place() steps by
// it.
int AmbrelMoreApps::columns(int width) { return std::max(1, (width + kGap) / (kMinColumn + kGap)); }

double AmbrelMoreApps::columnWidth(int width) {
  const int n = columns(width);
  // Capped, so a single column in a width of 150 is 110 wide and the rest stays empty.
  return std::min<double>(kMaxColumn, std::max(0.0, (width - kGap * (n - 1)) / static_cast<double>(n)));
}

std::optional<QImage> AmbrelMoreApps::decodeIcon(const std::string& bytes) {
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // The buffer reads from data without owning it, and the reader from the buffer, so both must
  // outlive the reading.
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setDecideFormatFromContent(false);
  // The header's size is checked before any pixel memory is taken.
  const QSize size = reader.size();
  // The size is invalid when the reader cannot make out a PNG header, so other formats end here as
  // well.
  if (!size.isValid() || size.width() > kMaxIconSide || size.height() > kMaxIconSide) return std::nullopt;
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  return image;
}

AmbrelMoreApps::AmbrelMoreApps(AmbrelAccount& account, const std::vector<AmbrelOtherApp>& apps, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  for (const auto& [key, entries] : sections(apps)) {
    auto* section = new QVBoxLayout;
    section->setSpacing(10);
    section->addWidget(new AmbrelLabel(QString::fromStdString(AmbrelOtherApp::title_of(key)),
                                       AmbrelFont::avenir(AmbrelFont::TextStyle::subheadline, AmbrelFont::Weight::semibold),
                                       AmbrelPalette::primary(), Qt::AlignLeft, false, this));
    auto* grid = new TileGrid(this);
    // The tile takes the entry by value, so it does not depend on the list built for this loop.
    for (const auto& app : entries) grid->tiles.push_back(new AmbrelAppTile(account, app, grid));
    section->addWidget(grid);
    column->addLayout(section);
  }
}

AmbrelAppTile::AmbrelAppTile(AmbrelAccount& account, AmbrelOtherApp app, QWidget* parent)
    : QAbstractButton(parent), account_(account), app_(std::move(app)) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QString::fromStdString(app_.name) + (app_.soon ? ", free, coming soon" : ", free"));
  // A bundled icon that loads makes the request in showEvent() unnecessary; an unreadable file
  // leaves icon_ empty and the request possible.
  if (const auto path = app_.bundledIconPath()) {
    QImage image(QString::fromStdString(*path));
    if (!image.isNull()) icon_ = image;
  }
  QObject::connect(this, &QAbstractButton::clicked, this, [this] { AmbrelURLOpener::open(app_.url); });
}

AmbrelAppTile::~AmbrelAppTile() {
  // The request may still be running when the tile goes away.
  if (task_) task_->cancel();
}

QString AmbrelAppTile::caption() const { return app_.soon ? QString::fromUtf8("Free \xc2\xb7 coming soon") : "Free"; }

QSize AmbrelAppTile::sizeHint() const { return {kMinColumn, heightForWidth(kMinColumn)}; }

// The icon, 5, the name in at most two lines, 5 and the caption. Two name lines of 14 and a
// caption of 12 + 3 give 48 + 5 + 28 + 5 + 15 = 101. The caption is measured at full size;
// painting may shrink it but does not enlarge it.
int AmbrelAppTile::heightForWidth(int width) const {
  const QFontMetrics names(nameFont());
  const QRect box = names.boundingRect(QRect(0, 0, std::max(1, width), 1000), Qt::TextWordWrap | Qt::AlignHCenter,
                                       QString::fromStdString(app_.name));
  const int nameHeight = std::min(box.height(), 2 * names.lineSpacing());
  const int captionHeight = QFontMetrics(captionFont()).height() + 3;
  return 48 + 5 + nameHeight + 5 + captionHeight;
}

void AmbrelAppTile::showEvent(QShowEvent*) {
  if (icon_ || loading_ || !app_.iconURL()) return;
  // Not cleared in the callback, so a failed request is not repeated when the tile is shown again.
  loading_ = true;
  std::weak_ptr<bool> alive = alive_;
  task_ = account_.loadIcon(app_, [this, alive](std::optional<std::string> bytes) {
    // The callback holds a plain pointer to the tile, so this check must come before any member is
    // used.
    if (!alive.lock()) return;
    task_.reset();
    if (bytes) icon_ = AmbrelMoreApps::decodeIcon(*bytes);
    update();
  });
}

void AmbrelAppTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (app_.soon) p.setOpacity(0.45);
  const QRectF iconRect((width() - 48) / 2.0, 0, 48, 48);
  if (icon_) {
    QPainterPath clip;
    clip.addRoundedRect(iconRect, 11, 11);
    // Saved after the opacity is set: restoring drops the clip but keeps the dimming for the name
    // and the caption.
    p.save();
    p.setClipPath(clip);
    p.drawImage(iconRect, *icon_);
    p.restore();
  } else {
    AmbrelMark::paint(p, iconRect.topLeft(), 48);
  }
  const QFontMetrics names(nameFont());
  const QRect nameBox(0, 53, width(), 2 * names.lineSpacing());
  p.setFont(nameFont());
  p.setPen(AmbrelPalette::primary());
  const QString name = QString::fromStdString(app_.name);
  const QRect used = names.boundingRect(nameBox, Qt::TextWordWrap | Qt::AlignHCenter, name);
  p.drawText(nameBox, Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, name);
  // Follows the lines the name really takes, so a one-line name pulls the caption up.
  const int captionTop = 53 + std::min(used.height(), nameBox.height()) + 5;
  QFont font = captionFont();
  const double room = width() - 12;
  // Shrinks in steps of 5%. The limit is tested before a step, so the fifth and last one can end
  // at about 0.77 of the size, a little under 0.8.
  while (QFontMetricsF(font).horizontalAdvance(caption()) > room && font.pointSizeF() > captionFont().pointSizeF() * 0.8)
    font.setPointSizeF(font.pointSizeF() * 0.95);
  const QFontMetricsF m(font);
  // 6 on either side of the text. As the text is limited to room, the pill is at most as wide as
  // the tile.
  const double w = std::min(room, m.horizontalAdvance(caption())) + 12, h = m.height() + 3;
  const QRectF pill((width() - w) / 2, captionTop, w, h);
  p.setPen(QPen(AmbrelPalette::withAlpha(AmbrelPalette::secondary(), 0.6), 1.5));
  p.setBrush(Qt::NoBrush);
  // Inset by half the 1.5 pen, which keeps the whole outline inside the pill.
  p.drawRoundedRect(pill.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
  p.setFont(font);
  p.setPen(AmbrelPalette::secondary());
  p.drawText(pill, Qt::AlignCenter, m.elidedText(caption(), Qt::ElideRight, room));
}
