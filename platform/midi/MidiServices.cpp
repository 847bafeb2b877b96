/*
 * Keeps the one back end the program shares, opening it on first request, and derives repeatable
 * ids from names. The pointer and the failure text live in one static record, and the functions
 * that touch them take its mutex. Shutdown leaves the pointer in place, so later callers still get
 * the same object.
 */
#include "platform/midi/MidiServices.h"

#include <map>
#include <mutex>

#include "platform/midi/AlsaMidiServices.h"
#include "platform/midi/InProcessMidiServices.h"

namespace midi {
namespace {

struct SharedState {
  std::mutex mutex;
  std::shared_ptr<MidiServices> services;
  std::string failure;
};

SharedState& state() {
  static SharedState s;
  return s;
}

}  // namespace

std::shared_ptr<MidiServices> sharedServices() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.services) {
    std::string error;
    s.services = openAlsaMidiServices(&error);
    if (!s.services) {
      s.failure = error.empty() ? std::string("unknown error") : error;
      s.services = std::make_shared<InProcessMidiServices>();
    }
  }
  return s.services;
}

void installServices(std::shared_ptr<MidiServices> services) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.services = std::move(services);
  s.failure.clear();
}

void shutdownServices() {
  std::shared_ptr<MidiServices> services;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Only the pointer is copied under the lock, so a handler that shutdown waits for can still
    // call sharedServices without a deadlock.
    services = s.services;
  }
  if (services) services->shutdown();
}

std::string openFailure() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.failure;
}

std::int32_t uniqueIdFromNames(std::initializer_list<std::string_view> parts) {
  // FNV-1a over the parts, each followed by a separator that names never hold.
  std::uint32_t hash = 2166136261u;
  for (auto part : parts) {
    for (unsigned char c : part) {
      hash ^= c;
      hash *= 16777619u;
    }
    // Without this step "ab", "c" and "a", "bc" would hash alike.
    hash ^= 0x1f;
    hash *= 16777619u;
  }
  return static_cast<std::int32_t>(hash);
}

std::vector<int> twinIndexes(const std::vector<std::string>& names) {
  std::map<std::string, int> seen;
  std::vector<int> out;
  out.reserve(names.size());
  // A new name starts at 0, so A, B, A gives 0, 0, 1.
  for (const auto& name : names) out.push_back(seen[name]++);
  return out;
}

}  // namespace midi
