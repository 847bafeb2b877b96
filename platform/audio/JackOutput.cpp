#include "platform/audio/JackOutput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/audio/JackOutputClient.h"
#include "platform/audio/JackServer.h"

namespace audio {
namespace {

constexpr auto kWatchInterval = std::chrono::milliseconds(10);
// The latency follows the connections the user makes while playing.
constexpr int kLatencyEveryWatches = 25;

// What the user connected our ports to when the last output of the run
// stopped, by port name: the first start of a run connects to the system
// playback ports, later ones as the user left them.
struct RememberedConnections {
  std::mutex mutex;
  bool remembered = false;
  std::map<std::string, std::vector<std::string>> byPort;
};

RememberedConnections& remembered() {
  static RememberedConnections r;
  return r;
}

std::string portName(std::uint32_t channel) { return "out_" + std::to_string(channel + 1); }

std::vector<std::string> connectionsOf(jack_port_t* port) {
  std::vector<std::string> out;
  if (const char** names = jack_port_get_connections(port)) {
    for (const char** n = names; *n; ++n) out.emplace_back(*n);
    jack_free(names);
  }
  return out;
}

// Frames from our ports to the outside world: the ports' own playback
// latency, else the largest of what they feed.
std::uint32_t playbackLatency(jack_client_t* client, const std::vector<jack_port_t*>& ports) {
  std::uint32_t latency = 0;
  for (jack_port_t* port : ports) {
    jack_latency_range_t range{};
    jack_port_get_latency_range(port, JackPlaybackLatency, &range);
    latency = std::max(latency, range.max);
  }
  if (latency > 0) return latency;
  for (jack_port_t* port : ports)
    for (const auto& name : connectionsOf(port))
      if (jack_port_t* other = jack_port_by_name(client, name.c_str())) {
        jack_latency_range_t range{};
        jack_port_get_latency_range(other, JackPlaybackLatency, &range);
        latency = std::max(latency, range.max);
      }
  return latency;
}

}  // namespace

JackOutput::JackOutput() = default;
JackOutput::~JackOutput() { stop(); }

int JackOutput::setDevice(DeviceId device) {
  std::lock_guard lock(mutex_);
  if (client_) return -EBUSY;
  if (device != deviceIdForUid(kJackDeviceUid)) return -ENODEV;
  JackServerInfo info;
  return probeJackServer(&info);
}

DeviceId JackOutput::device() const { return deviceIdForUid(kJackDeviceUid); }

int JackOutput::capabilities(DeviceCapabilities* out) {
  JackServerInfo info;
  if (const int status = probeJackServer(&info)) return status;
  *out = DeviceCapabilities{};
  out->sampleRates.push_back({info.sampleRate, info.sampleRate});
  out->minPeriodFrames = out->maxPeriodFrames = info.bufferFrames;
  out->outputChannels = info.channels();
  out->cycleClock = true;
  return 0;
}

void JackOutput::setSampleRate(double rate) {
  std::lock_guard lock(mutex_);
  sampleRate_ = rate;
}

// The period is the server's.
void JackOutput::setPeriodFrames(std::uint32_t) {}

void JackOutput::forgetConnections() {
  auto& r = remembered();
  std::lock_guard lock(r.mutex);
  r.remembered = false;
  r.byPort.clear();
}

void JackOutput::connectPorts() {
  auto& r = remembered();
  std::lock_guard lock(r.mutex);
  jack_client_t* client = client_->client;
  if (!r.remembered) {
    const std::vector<std::string> playback = jackPlaybackPorts(client);
    for (std::size_t c = 0; c < client_->ports.size() && c < playback.size(); ++c)
      jack_connect(client, jack_port_name(client_->ports[c]), playback[c].c_str());
    return;
  }
  for (std::uint32_t c = 0; c < client_->ports.size(); ++c) {
    auto it = r.byPort.find(portName(c));
    if (it == r.byPort.end()) continue;
    // A port the user's connection named may be gone: it is left out.
    for (const auto& other : it->second) jack_connect(client, jack_port_name(client_->ports[c]), other.c_str());
  }
}

void JackOutput::rememberConnections() {
  auto& r = remembered();
  std::lock_guard lock(r.mutex);
  r.remembered = true;
  r.byPort.clear();
  for (std::uint32_t c = 0; c < client_->ports.size(); ++c) r.byPort[portName(c)] = connectionsOf(client_->ports[c]);
}

int JackOutput::start(RenderCallback render, FailureHandler onFailure) {
  std::lock_guard lock(mutex_);
  if (client_) return -EBUSY;
  auto client = std::make_unique<Client>();
  client->client = openJackClient("Tolvane");
  if (!client->client) return -ENODEV;
  auto fail = [&](int result) {
    closeJackClient(client->client);
    return result;
  };
  client->sampleRate = jack_get_sample_rate(client->client);
  // A graph rendering at another rate than the server plays would be out of tune.
  if (client->sampleRate != sampleRate_) return fail(-EINVAL);
  JackServerInfo info;
  info.playbackPorts = jackPlaybackPorts(client->client);
  client->channels = info.channels();
  for (std::uint32_t c = 0; c < client->channels; ++c) {
    jack_port_t* port = jack_port_register(client->client, portName(c).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsOutput | JackPortIsTerminal, 0);
    if (!port) return fail(-ENOMEM);
    client->ports.push_back(port);
  }
  client->interleaved.assign(std::size_t(kMaxFrames) * client->channels, 0.0f);
  client->portBuffers.assign(client->channels, nullptr);
  client->openedFrames = jack_get_buffer_size(client->client);
  client->bufferFrames.store(client->openedFrames);
  client->render = std::move(render);
  jack_set_process_callback(client->client, Client::process, client.get());
  jack_set_xrun_callback(client->client, Client::xrun, client.get());
  jack_set_buffer_size_callback(client->client, Client::bufferSize, client.get());
  jack_set_sample_rate_callback(client->client, Client::sampleRateChanged, client.get());
  if (jack_activate(client->client) != 0) return fail(-EIO);
  client_ = std::move(client);
  connectPorts();
  client_->latencyFrames.store(playbackLatency(client_->client, client_->ports));
  stop_.store(false);
  running_.store(true);
  watcher_ = std::thread([this, onFailure = std::move(onFailure)] { watch(onFailure); });
  return 0;
}

void JackOutput::watch(FailureHandler onFailure) {
  Client& client = *client_;
  for (int n = 1; !stop_.load(std::memory_order_acquire); ++n) {
    if (jackClientLost(client.client)) {
      client.lost.store(true, std::memory_order_release);
      running_.store(false);
      if (onFailure) onFailure(-ENODEV);
      return;
    }
    if (client.formatChanged.exchange(false, std::memory_order_acq_rel) && onFailure) onFailure(kFormatChanged);
    if (n % kLatencyEveryWatches == 0) client.latencyFrames.store(playbackLatency(client.client, client.ports));
    std::this_thread::sleep_for(kWatchInterval);
  }
}

void JackOutput::stop() {
  std::lock_guard lock(mutex_);
  stop_.store(true, std::memory_order_release);
  if (watcher_.joinable()) watcher_.join();
  if (!client_) return;
  // What the user connected is kept from a server that still runs.
  if (!client_->lost.load() && !jackClientLost(client_->client)) rememberConnections();
  // Returns once the last process callback has ended, whether the server
  // still runs or not; only then is what the callback reads freed.
  jack_deactivate(client_->client);
  closeJackClient(client_->client);
  underrunsBefore_ += client_->xruns.load();
  faultsBefore_ += SampleFaults{client_->nonFinite.load(), client_->clipped.load()};
  client_.reset();
  running_.store(false);
}

bool JackOutput::isRunning() const { return running_.load(); }

OutputFormat JackOutput::format() const {
  std::lock_guard lock(mutex_);
  if (!client_) return {sampleRate_, 0, 0, 0};
  const std::uint32_t frames = client_->bufferFrames.load(std::memory_order_relaxed);
  return {client_->sampleRate, frames, frames, client_->channels, true};
}

OutputLatency JackOutput::latency() const {
  std::lock_guard lock(mutex_);
  OutputLatency latency;
  if (!client_) return latency;
  // A cycle's period is rendered while the one before plays; the ports'
  // playback latency is the rest the server and its device add.
  latency.bufferFrames = client_->bufferFrames.load(std::memory_order_relaxed);
  const std::uint32_t total = client_->latencyFrames.load(std::memory_order_relaxed);
  latency.latencyFrames = total > latency.bufferFrames ? total - latency.bufferFrames : 0;
  return latency;
}

SampleFaults JackOutput::sampleFaults() const {
  std::lock_guard lock(mutex_);
  SampleFaults faults = faultsBefore_;
  if (client_) faults += SampleFaults{client_->nonFinite.load(), client_->clipped.load()};
  return faults;
}

std::uint64_t JackOutput::underruns() const {
  std::lock_guard lock(mutex_);
  return underrunsBefore_ + (client_ ? client_->xruns.load() : 0);
}

}  // namespace audio
