/*
 * Reads and writes go through one lookup of the current store, so a switch takes effect at once
 * for both. The chosen store is not owned and must outlive its use here.
 */
#include "AmbrelAccount/views/AmbrelViewSettings.h"

#include "platform/base/UserDefaults.h"

namespace {
base::UserDefaults* chosen = nullptr;
}

namespace AmbrelViewSettings {

base::UserDefaults& defaults() { return chosen ? *chosen : base::UserDefaults::standard(); }

void useDefaults(base::UserDefaults* d) { chosen = d; }

std::string headerVariant() {
  const auto value = defaults().object(kHeaderVariantKey);
  if (!value || !value->isString()) return "A";
  return value->toString();
}

void setHeaderVariant(const std::string& variant) { defaults().set(kHeaderVariantKey, base::Value(variant)); }

}  // namespace AmbrelViewSettings
