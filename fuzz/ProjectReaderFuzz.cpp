// Feeds arbitrary bytes to project loading as a "ProjectInfo.plist" would reach
// it: property-list parsing, every field's mending and the slots' preset data.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/QMSProjectInfo.h"
#include "platform/base/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = base::parsePlist(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  QMSProjectInfo project;
  project.wl_fromPlist(*value);
  // What loading kept must write out and read back.
  if (!base::parsePlist(base::toXmlPlist(project.wl_toPlist()))) __builtin_trap();
  return 0;
}
