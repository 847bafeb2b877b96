/*
 * Draws a short text in a rounded translucent box and mirrors that drawing into a tray icon.
 * TLStatusItem makes the view first and then, where a tray exists, the icon; each new string goes
 * to the label, and the view is rendered again for the icon. Text that arrives before
 * make_status_item is dropped.
 */
#include "ui/TLStatusView.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "ui/QMSNSTopView.h"

TLStatusView::TLStatusView(QRect frame, QWidget* parent) : QWidget(parent), my_label(new QLabel(this)) {
  setGeometry(frame);
  setAttribute(Qt::WA_TranslucentBackground);
  my_label->setAlignment(Qt::AlignCenter);
  my_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  const auto font = gfx::Font::named("AvenirNext-DemiBold", 13.3);
  if (font) {
    my_label->setFont(QMSNSTopView::tl_native_font(*font));
  } else {
    QFont bold = QApplication::font();
    bold.setPointSizeF(14);
    bold.setBold(true);
    my_label->setFont(bold);
  }
  QPalette palette = my_label->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  my_label->setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(my_label);
}

void TLStatusView::assign_string(const std::string& text) { my_label->setText(QString::fromStdString(text)); }

void TLStatusView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 4, 4);
  painter.fillPath(box, QColor(0, 0, 0, 51));
}

// At ratio 2 a view of 140 by 20 gives an image of 280 by 40 pixels. The ratio is set on the image
// before rendering, so painting stays in view units. The cast is needed because QWidget::render is
// not const.
QImage TLStatusView::tl_render(double ratio) const {
  QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  const_cast<TLStatusView*>(this)->render(&image, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
  return image;
}

TLStatusItem::TLStatusItem() = default;
TLStatusItem::~TLStatusItem() = default;

// The view is made before the tray test, so has_status_view holds even where no tray runs and
// my_tray stays null. A second call changes nothing.
void TLStatusItem::make_status_item() {
  if (my_view) return;
  my_view = std::make_unique<TLStatusView>(QRect(0, 0, 140, 20));
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  my_tray = std::make_unique<QSystemTrayIcon>();
  tl_update_icon();
  my_tray->show();
}

void TLStatusItem::assign_string(const std::string& text) {
  if (!my_view) return;
  my_view->assign_string(text);
  tl_update_icon();
}

// A tray is only ever made after the view, so past this test my_view can be used unchecked.
void TLStatusItem::tl_update_icon() {
  if (!my_tray) return;
  my_tray->setIcon(QIcon(QPixmap::fromImage(my_view->tl_render())));
  my_tray->setToolTip(my_view->label()->text());
}
