/*
 * Builds the controls of the Midi pane and ties each to its preference. Every control is first set
 * from the store and only then connected, so opening the pane writes nothing back. After that,
 * user changes go straight to the store, and the velocity text is refreshed along with the slider.
 * The clock table is a nested view that receives the same context and stores its own list.
 */
#include "app/QMSMidiPreferenceView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>

#include "engine/core/QMSPreference.h"
#include "app/QMSMidiClockView.h"
#include "wrenlow/ui/WRLNSLabelField.h"

namespace {
// A segment's index is its button id, and the stored value is the id minus 2, so the titles must
// stay in this order, with "0" in the middle.
constexpr int kSegments = 5, kSegmentWidth = 38;
const char* const kSegmentTitles[kSegments] = {"-2", "-1", "0", "+1", "+2"};
}  // namespace

QMSMidiPreferenceView::QMSMidiPreferenceView(QMSMidiPaneContext context, TextLookup text, QWidget* parent)
    : WRLView(parent), context_(std::move(context)), text_(std::move(text)) {}

void QMSMidiPreferenceView::wrl_prepare_view_internal() {
  auto label = [&](const std::string& english, int y) {
    // Without a lookup function the English text itself is shown. The field runs from -50 to 130,
    // so right-aligned labels end 20 pixels before the controls at 150.
    auto* field = new WRLNSLabelField(QString::fromStdString(text_ ? text_(english) : english), this);
    field->setAlignmentHorizontal(Qt::AlignRight);
    field->setGeometry(-50, y, 180, 30);
  };

  label("Velocity:", 20);
  velocity = new QSlider(Qt::Horizontal, this);
  velocity->setGeometry(150, 20, 200, 30);
  velocity->setRange(0, 127);
  velocity->setSingleStep(1);
  // The range is set beforehand, and the slider clamps to it: a stored 200 shows as 127, while the
  // store keeps 200 until the slider moves.
  velocity->setValue(static_cast<int>(store().wrl_get_obj(PREF_NOTE_VELOCITY).toInt()));
  velocity_value = new WRLNSLabelField(QString(), this);
  velocity_value->setGeometry(360, 20, 120, 30);
  // Called by hand because valueChanged is not connected yet.
  qmi_show_velocity();
  // valueChanged also fires during a drag and for changes made by code, so each step is stored.
  connect(velocity, &QSlider::valueChanged, this, [this] {
    qmi_show_velocity();
    velocity_slider();
  });

  label("Transposing:", 50);
  auto* segments = new QWidget(this);
  segments->setGeometry(150, 55, 250, 20);
  transpose = new QButtonGroup(this);
  transpose->setExclusive(true);
  for (int i = 0; i < kSegments; ++i) {
    auto* segment = new QPushButton(kSegmentTitles[i], segments);
    segment->setCheckable(true);
    segment->setGeometry(i * kSegmentWidth, 0, kSegmentWidth, 20);
    transpose->addButton(segment, i);
  }
  // A stored value outside -2..+2 selects no segment.
  if (auto* selected = transpose->button(static_cast<int>(store().wrl_get_obj(PREF_NOTE_TRANSPOSE).toInt()) + 2))
    selected->setChecked(true);
  connect(transpose, &QButtonGroup::idClicked, this, [this] { transpose_segmentClicked(); });

  label("Virtual Midi:", 80);
  virtual_midi = new QCheckBox(QString::fromStdString(text_ ? text_("Enable") : "Enable"), this);
  virtual_midi->setGeometry(156, 80, 200, 30);
  virtual_midi->setChecked(store().wrl_get_obj(PREF_VIRTUAL_MIDI).toInt() != 0);
  connect(virtual_midi, &QCheckBox::clicked, this,
          [this](bool on) { store().wrl_set_key_obj(PREF_VIRTUAL_MIDI, base::Value(on ? 1 : 0)); });

  label("Send Midi Clock:", 110);
  clock_view = new QMSMidiClockView(context_, this);
  // The geometry comes before the preparation because the clock view sizes its table from its own
  // width and height.
  clock_view->setGeometry(150, 126, 280, 130);
  clock_view->wrl_prepare_view();
}

void QMSMidiPreferenceView::velocity_slider() {
  store().wrl_set_key_obj(PREF_NOTE_VELOCITY, base::Value(velocity->value()));
}

void QMSMidiPreferenceView::qmi_show_velocity() {
  // 0 is no fixed velocity: notes sound as they were played.
  const int value = velocity->value();
  velocity_value->setText(value > 0 ? QString::number(value)
                                    : QString::fromStdString(text_ ? text_("As Played") : "As Played"));
}

void QMSMidiPreferenceView::transpose_segmentClicked() {
  // Expects a checked segment, as there is after a click: id 3 stores 1. With none checked,
  // checkedId is -1.
  store().wrl_set_key_obj(PREF_NOTE_TRANSPOSE, base::Value(transpose->checkedId() - 2));
}
