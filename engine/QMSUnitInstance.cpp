#include "engine/QMSUnitInstance.h"

std::optional<base::Value> QMSUnitInstance::qms_presets() {
  std::vector<std::uint8_t> state;
  if (unit_->classInfo(&state) != units::status::kNoErr) return std::nullopt;
  return base::Value(base::Dict{{"identity", unit_->identity()}, {"data", base::Data(state.begin(), state.end())}});
}

std::int32_t QMSUnitInstance::qms_set_preset(const base::Value& preset) {
  const base::Dict* dict = preset.dict();
  if (!dict) return units::status::kInvalidPropertyValue;
  auto identity = dict->find("identity");
  auto data = dict->find("data");
  if (identity == dict->end() || data == dict->end() || !data->second.data() ||
      identity->second.toString() != unit_->identity())
    return units::status::kInvalidPropertyValue;
  return unit_->setClassInfo(*data->second.data());
}
