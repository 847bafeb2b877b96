// Feeds arbitrary bytes to the property-list reader and to record loading, as a
// project file, the preference store or a string table would be read.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/Plist.h"
#include "wrenlow/WRLObject.h"

namespace {

struct Slot : WRLObject {
  int kind = 0;
  std::string name;
  const WRLSchema& wl_schema() const override {
    static const WRLSchema s =
        WRLSchema().wl_addProperties({wrl::number("kind", &Slot::kind), wrl::text("name", &Slot::name)});
    return s;
  }
};

struct Project : WRLObject {
  float tempo = 120;
  bool mute = false;
  std::shared_ptr<Slot> instrument;
  std::vector<std::shared_ptr<Slot>> effects;
  base::Value preset;
  const WRLSchema& wl_schema() const override {
    static const WRLSchema s = WRLSchema().wl_addProperties({
        wrl::number("tempo", &Project::tempo),
        wrl::boolean("mute", &Project::mute),
        wrl::record("instrument", &Project::instrument),
        wrl::records("effects", &Project::effects),
        wrl::value("preset", &Project::preset),
    });
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = base::parsePlist(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  Project project;
  project.wl_fromPlist(*value);
  // What was read must write out again as a readable property list.
  auto again = base::parsePlist(base::toXmlPlist(project.wl_toPlist()));
  if (!again) __builtin_trap();
  return 0;
}
