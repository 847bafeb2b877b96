/*
 * Plays rendered audio through ALSA and keeps it going when a stream is lost. start() opens the
 * first stream on the caller's thread, so its error is returned directly, then a render thread
 * runs play(), which replaces the stream after a loss or repeated under-runs. mutex_ covers the
 * settings and the thread's life, streamMutex_ the current stream and the totals of earlier ones.
 * Where both are held, mutex_ comes first; play() takes only streamMutex_, because stop() joins
 * its thread while holding mutex_.
 */
#include "platform/audio/AlsaOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/audio/AlsaDeviceNames.h"
#include "platform/audio/AlsaRenderLoop.h"
#include "platform/base/RealtimeThread.h"
#include "platform/base/ThreadNames.h"

namespace audio {
namespace {

// Above the MIDI receive thread: a late period is heard, a late MIDI event only shifts.
constexpr int kRenderPriority = 70;

constexpr double kStandardRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

class AlsaPcmPort final : public PcmPort {
 public:
  explicit AlsaPcmPort(snd_pcm_t* pcm) : pcm_(pcm) {}
  int wait(int timeoutMilliseconds) override { return snd_pcm_wait(pcm_, timeoutMilliseconds); }
  long avail() override { return snd_pcm_avail_update(pcm_); }
  long delay() override {
    snd_pcm_sframes_t frames = 0;
    const int status = snd_pcm_delay(pcm_, &frames);
    return status < 0 ? status : frames;
  }
  long write(const void* interleaved, std::uint32_t frames) override {
    return snd_pcm_writei(pcm_, interleaved, frames);
  }
  int prepare() override { return snd_pcm_prepare(pcm_); }
  int resume() override { return snd_pcm_resume(pcm_); }

 private:
  snd_pcm_t* pcm_;
};

struct HwParams {
  HwParams() { snd_pcm_hw_params_malloc(&params); }
  ~HwParams() { snd_pcm_hw_params_free(params); }
  snd_pcm_hw_params_t* params = nullptr;
};

struct Pcm {
  ~Pcm() {
    if (pcm) snd_pcm_close(pcm);
  }
  snd_pcm_t* pcm = nullptr;
};

}  // namespace

// Members are destroyed in reverse order: the loop, which refers to the port, goes first, then the
// port, and the PCM handle closes last.
struct AlsaOutput::Stream {
  Pcm pcm;
  std::unique_ptr<AlsaPcmPort> port;
  std::unique_ptr<RenderLoop> loop;
  OutputFormat format;
};

AlsaOutput::AlsaOutput() = default;
AlsaOutput::~AlsaOutput() { stop(); }

// Reads device_ without locking, so callers hold mutex_, which is not recursive. An id never
// handed out gives an empty name, which start() answers with -ENODEV.
std::string AlsaOutput::pcmName() const { return device_ == kNoDevice ? "default" : uidForDeviceId(device_); }

int AlsaOutput::setDevice(DeviceId device) {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return -EBUSY;
  if (device != kNoDevice && uidForDeviceId(device).empty()) return -ENODEV;
  device_ = device;
  return 0;
}

DeviceId AlsaOutput::device() const {
  std::lock_guard lock(mutex_);
  return device_ == kNoDevice ? deviceIdForUid("default") : device_;
}

int AlsaOutput::capabilities(DeviceCapabilities* out) {
  // The name is copied under the lock and the device probed without it, so a slow probe does not
  // hold up the setters.
  const std::string name = [&] {
    std::lock_guard lock(mutex_);
    return pcmName();
  }();
  Pcm pcm;
  int status = snd_pcm_open(&pcm.pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (status < 0) return status;
  HwParams hw;
  if ((status = snd_pcm_hw_params_any(pcm.pcm, hw.params)) < 0) return status;
  *out = DeviceCapabilities{};
  for (double rate : kStandardRates)
    if (snd_pcm_hw_params_test_rate(pcm.pcm, hw.params, static_cast<unsigned>(rate), 0) == 0)
      out->sampleRates.push_back({rate, rate});
  snd_pcm_uframes_t minimum = 0, maximum = 0;
  int dir = 0;
  snd_pcm_hw_params_get_period_size_min(hw.params, &minimum, &dir);
  snd_pcm_hw_params_get_period_size_max(hw.params, &maximum, &dir);
  out->minPeriodFrames = static_cast<std::uint32_t>(minimum);
  out->maxPeriodFrames = static_cast<std::uint32_t>(std::min<snd_pcm_uframes_t>(maximum, 1u << 20));
  unsigned channelsMin = 0, channelsMax = 0;
  snd_pcm_hw_params_get_channels_min(hw.params, &channelsMin);
  snd_pcm_hw_params_get_channels_max(hw.params, &channelsMax);
  out->outputChannels = channelCount(name, channelsMin, channelsMax);
  return 0;
}

void AlsaOutput::setSampleRate(double rate) {
  std::lock_guard lock(mutex_);
  sampleRate_ = rate;
}

void AlsaOutput::setPeriodFrames(std::uint32_t frames) {
  std::lock_guard lock(mutex_);
  periodFrames_ = frames;
}

int AlsaOutput::open(const OpenSettings& settings, std::unique_ptr<Stream>* out) const {
  auto stream = std::make_unique<Stream>();
  // A reference into the stream, so the handle belongs to it once opened and every early return
  // below closes it.
  snd_pcm_t*& pcm = stream->pcm.pcm;
  int status = snd_pcm_open(&pcm, settings.name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (status < 0) return status;

  HwParams hw;
  if ((status = snd_pcm_hw_params_any(pcm, hw.params)) < 0) return status;
  if ((status = snd_pcm_hw_params_set_access(pcm, hw.params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return status;
  RenderLoopFormat format;
  const std::pair<snd_pcm_format_t, SampleFormat> formats[] = {{SND_PCM_FORMAT_FLOAT_LE, SampleFormat::Float32},
                                                               {SND_PCM_FORMAT_S32_LE, SampleFormat::Int32},
                                                               {SND_PCM_FORMAT_S16_LE, SampleFormat::Int16}};
  status = -EINVAL;
  for (auto [alsaFormat, ours] : formats) {
    if (snd_pcm_hw_params_test_format(pcm, hw.params, alsaFormat) == 0) {
      status = snd_pcm_hw_params_set_format(pcm, hw.params, alsaFormat);
      format.sampleFormat = ours;
      break;
    }
  }
  if (status < 0) return status;
  unsigned channelsMin = 0, channelsMax = 0;
  snd_pcm_hw_params_get_channels_min(hw.params, &channelsMin);
  snd_pcm_hw_params_get_channels_max(hw.params, &channelsMax);
  format.channels = channelCount(settings.name, channelsMin, channelsMax);
  if ((status = snd_pcm_hw_params_set_channels(pcm, hw.params, format.channels)) < 0) return status;
  // The exact rate or none: a graph rendering at another rate than it plays would be out of tune.
  if ((status = snd_pcm_hw_params_set_rate(pcm, hw.params, static_cast<unsigned>(settings.rate), 0)) < 0)
    return status;
  snd_pcm_uframes_t period = settings.periodFrames;
  int dir = 0;
  if ((status = snd_pcm_hw_params_set_period_size_near(pcm, hw.params, &period, &dir)) < 0) return status;
  // Built from the period just granted, not the one asked for: asked 100 and granted 128, two
  // periods make 256. The buffer is a nearest match too, so both sizes are read back once
  // installed.
  snd_pcm_uframes_t buffer = period * settings.periods;
  if ((status = snd_pcm_hw_params_set_buffer_size_near(pcm, hw.params, &buffer)) < 0) return status;
  if ((status = snd_pcm_hw_params(pcm, hw.params)) < 0) return status;
  snd_pcm_hw_params_get_period_size(hw.params, &period, &dir);
  snd_pcm_hw_params_get_buffer_size(hw.params, &buffer);

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_malloc(&sw);
  snd_pcm_sw_params_current(pcm, sw);
  // The stream starts once the buffer is full, so the first periods do not under-run.
  snd_pcm_sw_params_set_start_threshold(pcm, sw, buffer);
  // A wait turns ready once a whole period fits, which the render loop needs before it renders; a
  // smaller value would wake it too early.
  snd_pcm_sw_params_set_avail_min(pcm, sw, period);
  status = snd_pcm_sw_params(pcm, sw);
  snd_pcm_sw_params_free(sw);
  if (status < 0) return status;
  if ((status = snd_pcm_prepare(pcm)) < 0) return status;

  format.sampleRate = settings.rate;
  format.periodFrames = static_cast<std::uint32_t>(period);
  format.bufferFrames = static_cast<std::uint32_t>(buffer);
  // Judged by the granted period: 2048 may still double to 4096, while at 4096 the loop does not
  // ask for growth.
  format.canGrow = period * 2 <= kMaxPeriodFrames;
  stream->format = {format.sampleRate, format.periodFrames, format.bufferFrames, format.channels};
  stream->port = std::make_unique<AlsaPcmPort>(pcm);
  stream->loop = std::make_unique<RenderLoop>(*stream->port, format, render_);
  *out = std::move(stream);
  return 0;
}

int AlsaOutput::start(RenderCallback render, FailureHandler onFailure) {
  std::lock_guard lock(mutex_);
  // Also true after the render thread has ended by itself on a failure: stop() has to join it
  // before another start.
  if (thread_.joinable()) return -EBUSY;
  OpenSettings settings{pcmName(), sampleRate_, periodFrames_, kStartPeriods};
  if (settings.name.empty()) return -ENODEV;
  if (!(settings.rate > 0) || settings.periodFrames == 0) return -EINVAL;
  // open() copies render_ into each stream's loop, now and at later reopens, so it has to be set
  // first.
  render_ = std::move(render);
  std::unique_ptr<Stream> stream;
  if (const int status = open(settings, &stream)) {
    render_ = nullptr;
    return status;
  }
  {
    std::lock_guard streamLock(streamMutex_);
    stream_ = std::move(stream);
  }
  // Both flags are set before the thread exists: stop_ may still be true from an earlier stop()
  // and would end the loop at once, and a late store to running_ could overwrite the false the
  // thread leaves when it ends.
  stop_.store(false);
  running_.store(true);
  thread_ = std::thread([this, settings, onFailure = std::move(onFailure)] {
    base::nameCurrentThread(base::kRenderThreadName);
    base::promoteCurrentThreadToRealtime("audio render", kRenderPriority);
    const int result = play(settings);
    running_.store(false);
    if (result != 0 && onFailure) onFailure(result);
  });
  return 0;
}

// The old stream's counts join the totals under the lock that swaps it out, so readers never see
// them missing or counted twice. The PCM is dropped and closed after the lock is released, so
// readers do not wait for the device.
void AlsaOutput::replaceStream(std::unique_ptr<Stream> stream) {
  std::unique_ptr<Stream> old;
  {
    std::lock_guard lock(streamMutex_);
    if (stream_) {
      underrunsBefore_ += stream_->loop->underruns();
      earlierStreamsFaults_ += stream_->loop->sampleFaults();
    }
    old = std::move(stream_);
    stream_ = std::move(stream);
  }
  if (old && old->pcm.pcm) snd_pcm_drop(old->pcm.pcm);
}

bool AlsaOutput::pause(std::chrono::milliseconds time) const {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    if (stop_.load(std::memory_order_acquire)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stop_.load(std::memory_order_acquire);
}

int AlsaOutput::play(OpenSettings settings) {
  for (;;) {
    Stream* stream = nullptr;
    {
      std::lock_guard lock(streamMutex_);
      // The pointer stays valid without the lock: while this thread runs, only it replaces
      // stream_, and stop() does so after joining it.
      stream = stream_.get();
    }
    const auto openedAt = std::chrono::steady_clock::now();
    const int result = stream->loop->run(stop_);
    if (result == 0 || stop_.load(std::memory_order_acquire)) return 0;
    int status = result;
    std::unique_ptr<Stream> next;
    // Under-runs after a long quiet time come from the server (a restart, a
    // new quantum): the same buffer is tried again first, and grows only if
    // they go on.
    const bool settled = std::chrono::steady_clock::now() - openedAt >= kSettledTime;
    if (result == RenderLoop::kBufferTooSmall && settled) {
      replaceStream(nullptr);
      status = open(settings, &next);
    } else if (result == RenderLoop::kBufferTooSmall) {
      // The server takes more at once than the periods hold: longer ones
      // (a sound server's ALSA plug-in leaves gaps with periods shorter than
      // its quantum, whatever the buffer).
      settings.periodFrames *= 2;
      grows_.fetch_add(1, std::memory_order_relaxed);
      replaceStream(nullptr);
      status = open(settings, &next);
    }
    // Lost (a restarted server, a long stall, a device that went): opened
    // again, sooner at first, until the device is back or the time is up.
    auto wait = kFirstReopenWait;
    // Skipped when a stream was opened above. The waits are 100, 200, 400, 800, 1600 and then 2000
    // ms each, so `waited` goes 0, 100, 300, 700, 1500, 3100 and on to 13100, eleven tries in all;
    // at 15100 the last open's status is returned.
    for (auto waited = std::chrono::milliseconds(0); !next; waited += wait, wait = std::min(wait * 2, kLongestReopenWait)) {
      replaceStream(nullptr);
      if (waited >= kReopenTime || !pause(wait)) return stop_.load() ? 0 : status;
      status = open(settings, &next);
    }
    // Counts growth and same-size retries as well as losses.
    reopens_.fetch_add(1, std::memory_order_relaxed);
    replaceStream(std::move(next));
  }
}

void AlsaOutput::stop() {
  // Held across the join, so nothing on the render thread may take mutex_; a failure handler
  // calling stop() would deadlock. render_ is cleared after the join because reopening reads it
  // without a lock.
  std::lock_guard lock(mutex_);
  stop_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
  replaceStream(nullptr);
  render_ = nullptr;
  running_.store(false);
}

bool AlsaOutput::isRunning() const { return running_.load(); }

OutputFormat AlsaOutput::format() const {
  {
    std::lock_guard lock(streamMutex_);
    if (stream_) return stream_->format;
  }
  // Taken after streamMutex_ is released, since start() and stop() nest the two the other way
  // round. Also reached while the render thread is between streams; channels are then 0.
  std::lock_guard lock(mutex_);
  return {sampleRate_, periodFrames_, periodFrames_ * kStartPeriods, 0};
}

std::uint64_t AlsaOutput::underruns() const {
  std::lock_guard lock(streamMutex_);
  return underrunsBefore_ + (stream_ ? stream_->loop->underruns() : 0);
}

OutputLatency AlsaOutput::latency() const {
  OutputLatency latency;
  {
    std::lock_guard lock(streamMutex_);
    if (stream_) {
      const auto& f = stream_->format;
      // A rendered period plays once the frames queued ahead of it have played
      // (what the device reports while playing, the server's share included).
      latency.bufferFrames = f.periodFrames;
      const long delay = running_.load() ? stream_->loop->averageDelayFrames() : 0;
      // Without a measured delay, the queue is taken as the buffer less one period: 256 - 128 =
      // 128 frames. The min keeps the unsigned subtraction from wrapping if the buffer is shorter
      // than a period.
      latency.latencyFrames =
          delay > 0 ? static_cast<std::uint32_t>(delay) : f.bufferFrames - std::min(f.bufferFrames, f.periodFrames);
      return latency;
    }
  }
  std::lock_guard lock(mutex_);
  latency.bufferFrames = periodFrames_;
  latency.latencyFrames = periodFrames_;
  return latency;
}

SampleFaults AlsaOutput::sampleFaults() const {
  std::lock_guard lock(streamMutex_);
  // Includes the streams of earlier starts, since stop() folds the last one's counts in through
  // replaceStream().
  SampleFaults faults = earlierStreamsFaults_;
  if (stream_) faults += stream_->loop->sampleFaults();
  return faults;
}

}  // namespace audio
