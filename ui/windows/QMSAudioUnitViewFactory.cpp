#include "ui/windows/QMSAudioUnitViewFactory.h"

#include <cmath>

#include "ui/windows/QMSAudioUnitX11View.h"
#include "platform/units/lv2/Lv2AudioUnit.h"

namespace {

class UnitSource : public QMSAudioUnitGenericView::Source {
 public:
  explicit UnitSource(std::shared_ptr<units::AudioUnit> unit) : unit_(std::move(unit)) {
    std::vector<units::ParameterInfo> list;
    unit_->parameterList(units::Scope::Global, &list);
    auto* plugin = dynamic_cast<units::lv2::Lv2AudioUnit*>(unit_.get());
    for (const units::ParameterInfo& p : list) {
      QMSAudioUnitGenericView::Parameter row;
      row.id = p.id;
      row.name = p.name;
      row.unit = p.unitName;
      row.minimum = p.minValue;
      row.maximum = p.maxValue;
      row.toggled = p.flags & units::kParameterToggle;
      row.integer = p.flags & units::kParameterInteger;
      row.logarithmic = p.flags & units::kParameterLogarithmic;
      if (plugin && plugin->lv2Unit()) {
        for (const auto& lv2 : plugin->lv2Unit()->parameters())
          if (lv2.id == p.id && lv2.enumeration) row.namedValues = lv2.scalePoints;
      }
      parameters_.push_back(std::move(row));
    }
  }
  std::vector<QMSAudioUnitGenericView::Parameter> parameters() const override { return parameters_; }
  float value(std::uint32_t id) const override {
    float value = NAN;
    return unit_->parameter(id, units::Scope::Global, 0, &value) == units::status::kNoErr ? value : NAN;
  }
  void setValue(std::uint32_t id, float value) override { unit_->setParameter(id, units::Scope::Global, 0, value); }

 private:
  std::shared_ptr<units::AudioUnit> unit_;
  std::vector<QMSAudioUnitGenericView::Parameter> parameters_;
};

}  // namespace

std::shared_ptr<QMSAudioUnitGenericView::Source> QMSAudioUnitParameterSource(std::shared_ptr<units::AudioUnit> unit) {
  return std::make_shared<UnitSource>(std::move(unit));
}

QWidget* QMSMakeAudioUnitView(const std::shared_ptr<units::AudioUnit>& unit) {
  if (auto plugin = std::dynamic_pointer_cast<units::lv2::Lv2AudioUnit>(unit)) {
    if (QWidget* own = QMSAudioUnitX11View::make(plugin, nullptr)) return own;
  }
  return new QMSAudioUnitGenericView(QMSAudioUnitParameterSource(unit), unit->name());
}
