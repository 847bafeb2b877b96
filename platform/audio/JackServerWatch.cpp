#include "platform/audio/JackServerWatch.h"

#include <jack/jack.h>

#include "platform/audio/JackServer.h"

namespace audio {
namespace {

constexpr auto kShutdownCheck = std::chrono::milliseconds(50);

}  // namespace

JackServerWatch::JackServerWatch(std::function<void()> changed)
    : changed_(std::move(changed)), thread_([this] { run(); }) {}

JackServerWatch::~JackServerWatch() {
  stop_.store(true, std::memory_order_release);
  thread_.join();
}

bool JackServerWatch::pause(std::chrono::milliseconds time) const {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    if (stop_.load(std::memory_order_acquire)) return false;
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(kShutdownCheck, time));
  }
  return !stop_.load(std::memory_order_acquire);
}

void JackServerWatch::run() {
  quietJackLibrary();
  bool present = false;
  bool first = true;
  while (!stop_.load(std::memory_order_acquire)) {
    jack_client_t* client = openJackClient("Tolvane watch");
    // Active, so that the server's own shutdown notice reaches it too.
    if (client) jack_activate(client);
    // Known before `changed` has the list read again.
    absent_.store(!client, std::memory_order_release);
    // The list read at start-up already has what runs now.
    if (bool(client) != present && !first && changed_) changed_();
    present = bool(client);
    first = false;
    if (!client) {
      pause(kRetryInterval);
      continue;
    }
    while (!jackClientLost(client) && pause(kShutdownCheck)) {
    }
    const bool ended = jackClientLost(client);
    if (ended) absent_.store(true, std::memory_order_release);
    jack_deactivate(client);
    closeJackClient(client);
    // A server shutting down may still take a client for a moment.
    if (ended) pause(kShutdownCheck * 4);
  }
}

}  // namespace audio
