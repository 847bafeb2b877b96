/*
 * Keeps two process-wide tables, each behind its own mutex and built on first use: the services
 * object that callers share, and a two-way map between device UIDs and numeric ids whose entries
 * are never removed.
 */
#include "platform/audio/AudioServices.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/audio/AlsaAudioServices.h"
#include "platform/audio/SystemAudioServices.h"

namespace audio {
namespace {

struct SharedState {
  std::mutex mutex;
  std::shared_ptr<AudioServices> services;
};

SharedState& state() {
  static SharedState s;
  return s;
}

struct IdRegistry {
  std::mutex mutex;
  std::map<std::string, DeviceId> ids;
  std::map<DeviceId, std::string> uids;
  // Ids start well away from 0 (none) and small numbers, so nobody mistakes one for a card number.
  DeviceId next = 100;
};

IdRegistry& registry() {
  static IdRegistry r;
  return r;
}

}  // namespace

std::shared_ptr<AudioServices> sharedServices() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.services) s.services = std::make_shared<SystemAudioServices>(std::make_shared<AlsaAudioServices>());
  return s.services;
}

void installServices(std::shared_ptr<AudioServices> services) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.services = std::move(services);
}

DeviceId deviceIdForUid(const std::string& uid) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // The first UID gets 100, the next new one 101. For a known UID nothing is inserted and `next`
  // stays put, so the old id is returned.
  auto [it, made] = r.ids.try_emplace(uid, r.next);
  if (made) {
    r.uids[r.next] = uid;
    ++r.next;
  }
  return it->second;
}

std::string uidForDeviceId(DeviceId id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.uids.find(id);
  return it == r.uids.end() ? std::string() : it->second;
}

std::string statusText(int status) {
  // Either sign is accepted: -ENODEV and ENODEV give the same text.
  if (status == 0) return "Success";
  return std::strerror(status < 0 ? -status : status);
}

}  // namespace audio
