#include "platform/audio/JackServer.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace audio {
namespace {
constexpr int kOpenAttempts = 3;
constexpr auto kOpenRetry = std::chrono::milliseconds(20);
void quiet(const char*) {}

// The clients of the process. A shutdown callback may come late, even after
// its client closed (libjack's process thread and its notification thread
// both give it), so it is handed no pointer to anything a close frees: only
// the tag of a slot of this fixed table, whose generation tells a late notice
// of a closed client from one of the client open there now.
constexpr std::uint32_t kSlots = 16;
struct Slot {
  jack_client_t* client = nullptr;  // under registryLock
  // generation << 1 | lost
  std::atomic<std::uint32_t> state{0};
};
std::array<Slot, kSlots> slots;
// Held around each open, close and borrowed read: libjack's process-wide
// state does not stand clients opened at once from several threads, and a
// borrowed client must not close under its reader.
std::mutex registryLock;
thread_local std::uint64_t opensOnThisThread = 0;

void* tagOf(std::uint32_t slot, std::uint32_t generation) {
  return reinterpret_cast<void*>(std::uintptr_t(generation) * kSlots + slot);
}

// The server's notification or process thread: an atomic only.
void onShutdown(jack_status_t, const char*, void* tag) {
  const auto value = reinterpret_cast<std::uintptr_t>(tag);
  std::uint32_t expected = std::uint32_t(value / kSlots) << 1;
  slots[value % kSlots].state.compare_exchange_strong(expected, expected | 1u, std::memory_order_acq_rel);
}

bool lost(const Slot& slot) { return slot.state.load(std::memory_order_acquire) & 1u; }

Slot* slotOf(jack_client_t* client) {
  for (Slot& slot : slots)
    if (slot.client == client) return &slot;
  return nullptr;
}

// A round trip to the server through a client of the caller's alone (two
// threads asking through one client mix up its answers): libjack refuses
// requests once it has seen its server shut down.
bool serverAnswers(jack_client_t* client) {
  char* uuid = jack_get_uuid_for_client_name(client, jack_get_client_name(client));
  if (!uuid) return false;
  jack_free(uuid);
  return true;
}

// Under registryLock: not once the server of the open clients has shut down.
bool anyLost() {
  for (const Slot& slot : slots)
    if (slot.client && lost(slot)) return true;
  return false;
}

void readInfo(jack_client_t* client, JackServerInfo* out) {
  JackServerInfo info;
  info.sampleRate = jack_get_sample_rate(client);
  info.bufferFrames = jack_get_buffer_size(client);
  info.playbackPorts = jackPlaybackPorts(client);
  *out = std::move(info);
}

}  // namespace

void quietJackLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
  });
}

std::vector<std::string> jackPlaybackPorts(jack_client_t* client) {
  std::vector<std::string> out;
  // The hardware's playback ports take audio in: physical inputs.
  if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
    for (const char** p = ports; *p; ++p) out.emplace_back(*p);
    jack_free(ports);
  }
  return out;
}

jack_client_t* openJackClient(const char* name) {
  quietJackLibrary();
  std::lock_guard lock(registryLock);
  if (anyLost()) return nullptr;
  Slot* slot = slotOf(nullptr);
  if (!slot) return nullptr;
  for (int attempt = 0;; ++attempt) {
    auto status = jack_status_t(0);
    ++opensOnThisThread;
    if (jack_client_t* client = jack_client_open(name, JackNoStartServer, &status)) {
      const std::uint32_t generation = (slot->state.load() >> 1) + 1;
      slot->state.store(generation << 1, std::memory_order_release);
      slot->client = client;
      jack_on_info_shutdown(client, onShutdown, tagOf(std::uint32_t(slot - slots.data()), generation));
      // A server that went away before the callback was set told no one:
      // asked once more, it answers that none runs.
      if (serverAnswers(client)) return client;
      jack_client_close(client);
      slot->client = nullptr;
      status = JackServerError;
    }
    // No server to reach (JackServerFailed) is an answer; a server that
    // answered with an error is asked again.
    if ((status & JackServerFailed) || !(status & JackServerError) || attempt + 1 == kOpenAttempts) return nullptr;
    std::this_thread::sleep_for(kOpenRetry);
  }
}

void closeJackClient(jack_client_t* client) {
  std::lock_guard lock(registryLock);
  Slot* slot = slotOf(client);
  jack_client_close(client);
  if (!slot) return;
  slot->client = nullptr;
  // A notice of the closed client that comes late finds another generation.
  slot->state.store(((slot->state.load() >> 1) + 1) << 1, std::memory_order_release);
}

bool jackClientLost(jack_client_t* client) {
  std::lock_guard lock(registryLock);
  const Slot* slot = slotOf(client);
  return !slot || lost(*slot);
}

std::uint64_t jackOpensOnThisThread() { return opensOnThisThread; }

int probeJackServer(JackServerInfo* out) {
  {
    std::lock_guard lock(registryLock);
    if (anyLost()) return -ENODEV;
    // Its format and ports are read from the server's shared memory, which
    // takes no request that could cross its owner's.
    for (const Slot& slot : slots)
      if (slot.client) {
        readInfo(slot.client, out);
        return 0;
      }
  }
  jack_client_t* client = openJackClient("Tolvane probe");
  if (!client) return -ENODEV;
  readInfo(client, out);
  closeJackClient(client);
  return 0;
}

}  // namespace audio
