#pragma once
// URIs to small integers and back, shared by every plug-in of one world.
// Plug-ins map URIs while they are made and from their UIs; any thread, never
// the render thread (a look-up takes a lock).

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace units::lv2 {

class UridMap {
 public:
  // 0 is never a valid id; the first URI gets 1.
  std::uint32_t map(const char* uri);
  // The URI of an id, or null for an unknown one. The text lives as long as the map.
  const char* unmap(std::uint32_t id) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::deque<std::string> uris_;  // index id - 1; a deque keeps the texts where they are
};

}  // namespace units::lv2
