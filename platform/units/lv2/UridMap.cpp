/*
 * Numbers URIs in order of first request: with two stored, a new one gets 3, and a repeated one
 * keeps the id it had.
 */
#include "platform/units/lv2/UridMap.h"

namespace units::lv2 {

std::uint32_t UridMap::map(const char* uri) {
  if (!uri) return 0;
  std::lock_guard lock(mutex_);
  auto [it, inserted] = ids_.try_emplace(uri, static_cast<std::uint32_t>(uris_.size() + 1));
  if (inserted) uris_.emplace_back(uri);
  return it->second;
}

const char* UridMap::unmap(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  if (id == 0 || id > uris_.size()) return nullptr;
  return uris_[id - 1].c_str();
}

}  // namespace units::lv2
