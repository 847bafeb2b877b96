#include "ui/windows/QMSAudioUnitGenericView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kSteps = 1000;

// Slider position 0..kSteps for a value, logarithmic where the range allows it.
bool isLogScale(const QMSAudioUnitGenericView::Parameter& p) { return p.logarithmic && p.minimum > 0 && p.maximum > p.minimum; }

int positionFor(const QMSAudioUnitGenericView::Parameter& p, float value) {
  if (!(p.maximum > p.minimum)) return 0;
  double share = isLogScale(p) ? std::log(value / p.minimum) / std::log(p.maximum / p.minimum)
                               : (value - p.minimum) / double(p.maximum - p.minimum);
  if (!std::isfinite(share)) share = 0;
  return int(std::lround(std::clamp(share, 0.0, 1.0) * kSteps));
}

float valueFor(const QMSAudioUnitGenericView::Parameter& p, int position) {
  const double share = position / double(kSteps);
  return float(isLogScale(p) ? p.minimum * std::pow(p.maximum / p.minimum, share)
                             : p.minimum + share * (p.maximum - p.minimum));
}

QString valueText(const QMSAudioUnitGenericView::Parameter& p, float value) {
  QString text = p.integer ? QString::number(std::lround(value)) : QString::number(value, 'g', 3);
  if (!p.unit.empty()) text += " " + QString::fromStdString(p.unit);
  return text;
}

}  // namespace

QMSAudioUnitGenericView::QMSAudioUnitGenericView(std::shared_ptr<Source> source, const std::string& title,
                                                 QWidget* parent)
    : QWidget(parent), source_(std::move(source)) {
  auto* outer = new QVBoxLayout(this);
  auto* heading = new QLabel(QString::fromStdString(title), this);
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  outer->addWidget(heading);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* form = new QFormLayout(content);
  scroll->setWidget(content);
  outer->addWidget(scroll);

  for (const Parameter& parameter : source_->parameters()) {
    Row row{parameter, {}, source_->value(parameter.id)};
    const std::uint32_t id = parameter.id;
    auto* label = new QLabel(QString::fromStdString(parameter.name), content);
    if (!parameter.namedValues.empty()) {
      auto* menu = new QComboBox(content);
      for (const auto& [value, name] : parameter.namedValues) menu->addItem(QString::fromStdString(name), value);
      connect(menu, &QComboBox::activated, this, [this, menu, id](int index) {
        source_->setValue(id, menu->itemData(index).toFloat());
      });
      row.show = [menu, parameter](float value) {
        QSignalBlocker block(menu);
        int nearest = 0;
        for (int i = 0; i < int(parameter.namedValues.size()); ++i)
          if (std::abs(parameter.namedValues[i].first - value) < std::abs(parameter.namedValues[nearest].first - value))
            nearest = i;
        menu->setCurrentIndex(nearest);
      };
      form->addRow(label, menu);
    } else if (parameter.toggled) {
      auto* box = new QCheckBox(content);
      connect(box, &QCheckBox::toggled, this, [this, id, parameter](bool on) {
        source_->setValue(id, on ? parameter.maximum : parameter.minimum);
      });
      row.show = [box, parameter](float value) {
        QSignalBlocker block(box);
        box->setChecked(value > (parameter.minimum + parameter.maximum) / 2);
      };
      form->addRow(label, box);
    } else if (parameter.integer) {
      auto* number = new QSpinBox(content);
      number->setRange(int(std::ceil(parameter.minimum)), int(std::floor(parameter.maximum)));
      if (!parameter.unit.empty()) number->setSuffix(" " + QString::fromStdString(parameter.unit));
      connect(number, &QSpinBox::valueChanged, this, [this, id](int value) { source_->setValue(id, float(value)); });
      row.show = [number](float value) {
        QSignalBlocker block(number);
        number->setValue(int(std::lround(value)));
      };
      form->addRow(label, number);
    } else {
      auto* line = new QWidget(content);
      auto* layout = new QHBoxLayout(line);
      layout->setContentsMargins(0, 0, 0, 0);
      auto* slider = new QSlider(Qt::Horizontal, line);
      slider->setRange(0, kSteps);
      slider->setMinimumWidth(220);
      auto* shown = new QLabel(line);
      shown->setMinimumWidth(80);
      layout->addWidget(slider);
      layout->addWidget(shown);
      connect(slider, &QSlider::valueChanged, this, [this, id, parameter, shown](int position) {
        const float value = valueFor(parameter, position);
        source_->setValue(id, value);
        shown->setText(valueText(parameter, source_->value(id)));
      });
      row.show = [slider, shown, parameter](float value) {
        QSignalBlocker block(slider);
        slider->setValue(positionFor(parameter, value));
        shown->setText(valueText(parameter, value));
      };
      form->addRow(label, line);
    }
    row.show(row.shown);
    rows_.push_back(std::move(row));
  }
  if (rows_.empty()) form->addRow(new QLabel(tr("This unit has no parameters."), content));

  // A size that shows a good part of the rows without a scroll bar.
  const QSize wanted = content->sizeHint();
  resize(std::max(360, wanted.width() + 40), std::min(600, wanted.height() + heading->sizeHint().height() + 40));

  poll_.setInterval(200);
  connect(&poll_, &QTimer::timeout, this, &QMSAudioUnitGenericView::refresh);
  poll_.start();
}

void QMSAudioUnitGenericView::refresh() {
  for (Row& row : rows_) {
    const float value = source_->value(row.parameter.id);
    if (value == row.shown || std::isnan(value)) continue;
    row.shown = value;
    row.show(value);
  }
}
