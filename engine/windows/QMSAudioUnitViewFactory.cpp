/*
 * Picks the view for an LV2 unit: the plug-in's own X11 view when one can be made, else the
 * generic view. The generic view reaches the unit through an adapter that copies parameter
 * descriptions into rows and passes value reads and writes straight on.
 */
#include "engine/windows/QMSAudioUnitViewFactory.h"

#include "engine/windows/QMSAudioUnitX11View.h"
#include "platform/units/lv2/Lv2Unit.h"

namespace {

class Lv2Source : public QMSAudioUnitGenericView::Source {
 public:
  explicit Lv2Source(units::lv2::Lv2Unit& unit) : unit_(unit) {}
  std::vector<QMSAudioUnitGenericView::Parameter> parameters() const override {
    std::vector<QMSAudioUnitGenericView::Parameter> out;
    for (const units::lv2::Lv2Parameter& p : unit_.parameters()) {
      QMSAudioUnitGenericView::Parameter row;
      row.id = p.id;
      row.name = p.name;
      row.unit = p.unit;
      row.minimum = p.minimum;
      row.maximum = p.maximum;
      row.toggled = p.toggled;
      row.integer = p.integer;
      row.logarithmic = p.logarithmic;
      // Scale points of a parameter that is not an enumeration are left out, so its row has no
      // named values.
      if (p.enumeration) row.namedValues = p.scalePoints;
      out.push_back(std::move(row));
    }
    return out;
  }
  float value(std::uint32_t id) const override { return unit_.parameterValue(id); }
  void setValue(std::uint32_t id, float value) override { unit_.setParameterValue(id, value); }

 private:
  // A plain reference: sharing the source does not keep the unit alive.
  units::lv2::Lv2Unit& unit_;
};

}  // namespace

std::shared_ptr<QMSAudioUnitGenericView::Source> QMSLv2ParameterSource(units::lv2::Lv2Unit& unit) {
  return std::make_shared<Lv2Source>(unit);
}

QWidget* QMSMakeAudioUnitView(units::lv2::Lv2Unit& unit) {
  if (QWidget* own = QMSAudioUnitX11View::make(unit, nullptr)) return own;
  return new QMSAudioUnitGenericView(QMSLv2ParameterSource(unit), unit.info().name);
}
