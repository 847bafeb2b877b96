// Runs on the output's render thread: no allocation, no lock, no log.
#include "platform/audio/AlsaRenderLoop.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/Denormals.h"
#include "platform/base/HostClock.h"

namespace audio {
namespace {

constexpr int kWaitMilliseconds = 50;
// A PCM that answers ready without room for a period this many times in a row
// is given the time its missing frames take to play, so the thread never spins.
constexpr int kReadyWithoutRoom = 16;
// Periods the average delay is taken over.
constexpr double kDelayPeriods = 32;
// A suspended device gets this many tries of 10 ms to come back before it is prepared.
constexpr int kResumeTries = 50;

void sleepUntil(std::uint64_t hostTime) {
  timespec when{static_cast<time_t>(hostTime / 1000000000u), static_cast<long>(hostTime % 1000000000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
  }
}

void sleepMilliseconds(int ms) { sleepUntil(base::hostTimeNow() + std::uint64_t(ms) * 1000000u); }

bool isDeviceGone(int status) {
  return status == -ENODEV || status == -ENXIO || status == -EBADFD || status == -ESHUTDOWN;
}

}  // namespace

RenderLoop::RenderLoop(PcmPort& port, RenderLoopFormat format, AudioOutput::RenderCallback render)
    : port_(port), format_(format), render_(std::move(render)) {
  floats_.assign(std::size_t(format_.periodFrames) * format_.channels, 0.0f);
  bytesPerFrame_ = bytesPerSample(format_.sampleFormat) * format_.channels;
  device_.assign(bytesPerFrame_ * format_.periodFrames, 0);
}

int RenderLoop::recover(int status, int* recoveriesInARow) {
  if (isDeviceGone(status)) return status;
  if (status != -EPIPE && status != -ESTRPIPE && status != -EINTR && status != -EIO) return status;
  if (++*recoveriesInARow > kMaxRecoveries) return status;
  recoveries_.fetch_add(1, std::memory_order_relaxed);
  if (status == -EPIPE) {
    underruns_.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t now = base::hostTimeNow();
    if (now - startedAt_ >= std::uint64_t(format_.settleMilliseconds) * 1000000u) {
      const std::uint64_t oldest = underrunTimes_[nextUnderrun_];
      underrunTimes_[nextUnderrun_] = now;
      nextUnderrun_ = (nextUnderrun_ + 1) % (kUnderrunsToGrow - 1);
      if (format_.canGrow && oldest != 0 && now - oldest < std::uint64_t(kGrowWindowMilliseconds) * 1000000u)
        return kBufferTooSmall;
    }
  }
  if (status == -ESTRPIPE) {
    int resumed = -EAGAIN;
    for (int i = 0; i < kResumeTries && resumed == -EAGAIN; ++i) {
      resumed = port_.resume();
      if (resumed == -EAGAIN) sleepMilliseconds(10);
    }
    if (resumed == 0) return 0;
    if (isDeviceGone(resumed)) return resumed;
    // Devices that cannot resume start again from a prepared state.
  }
  const int prepared = port_.prepare();
  return prepared < 0 ? prepared : 0;
}

void RenderLoop::convert() {
  const SampleFaults faults = convertSamples(floats_.data(), floats_.size(), format_.sampleFormat, device_.data());
  if (faults.nonFinite) nonFinite_.fetch_add(faults.nonFinite, std::memory_order_relaxed);
  if (faults.clipped) clipped_.fetch_add(faults.clipped, std::memory_order_relaxed);
}

bool RenderLoop::writePeriod(int* status, int* recoveriesInARow, const std::atomic<bool>& stop) {
  std::uint32_t done = 0;
  int idle = 0;
  while (done < format_.periodFrames) {
    const long written = port_.write(device_.data() + done * bytesPerFrame_, format_.periodFrames - done);
    if (written == -EAGAIN) {
      if (stop.load(std::memory_order_acquire)) return false;
      const int ready = port_.wait(kWaitMilliseconds);
      if (ready == 0 && (idle += kWaitMilliseconds) >= kStallMilliseconds) {
        *status = -ETIMEDOUT;
        return false;
      }
      if (ready < 0) {
        *status = recover(ready, recoveriesInARow);
        return false;
      }
      continue;
    }
    if (written < 0) {
      // The rest of this period is dropped; the stream starts again with the next.
      *status = recover(static_cast<int>(written), recoveriesInARow);
      return false;
    }
    idle = 0;
    done += static_cast<std::uint32_t>(written);
  }
  return true;
}

int RenderLoop::run(const std::atomic<bool>& stop) {
  base::flushDenormalsOnThisThread();
  const std::uint32_t period = format_.periodFrames;
  const double nanosPerFrame = 1e9 / format_.sampleRate;
  const std::uint64_t stallNanos = std::uint64_t(kStallMilliseconds) * 1000000u;
  int recoveriesInARow = 0;
  int readyWithoutRoom = 0;
  startedAt_ = base::hostTimeNow();
  int timedOut = 0;  // milliseconds of waits that timed out since the last room
  std::uint64_t roomSince = base::hostTimeNow();
  while (!stop.load(std::memory_order_acquire)) {
    const long avail = port_.avail();
    if (avail < 0) {
      if (const int status = recover(static_cast<int>(avail), &recoveriesInARow)) return status;
      continue;
    }
    if (avail < static_cast<long>(period)) {
      // Only the PCM sets the pace: a sleep of our own after a ready wait
      // would let a small buffer run dry.
      const int ready = port_.wait(kWaitMilliseconds);
      if (ready < 0) {
        if (const int status = recover(ready, &recoveriesInARow)) return status;
        continue;
      }
      if (ready > 0 && ++readyWithoutRoom >= kReadyWithoutRoom) {
        readyWithoutRoom = 0;
        sleepUntil(base::hostTimeNow() + static_cast<std::uint64_t>((period - avail) * nanosPerFrame));
      }
      if (ready == 0) timedOut += kWaitMilliseconds;
      if (timedOut >= kStallMilliseconds || base::hostTimeNow() - roomSince >= stallNanos) return -ETIMEDOUT;
      continue;
    }
    readyWithoutRoom = 0;
    timedOut = 0;
    roomSince = base::hostTimeNow();

    long delay = port_.delay();
    if (delay < 0) delay = static_cast<long>(format_.bufferFrames) - avail;
    delay = std::max(0L, delay);
    lastDelay_.store(delay, std::memory_order_relaxed);
    delaySum_ = periods_.load(std::memory_order_relaxed) == 0 ? double(delay) : delaySum_ + (delay - delaySum_) / kDelayPeriods;
    averageDelay_.store(static_cast<long>(delaySum_ + 0.5), std::memory_order_relaxed);
    const bool paced = selfPaced_.load(std::memory_order_relaxed);
    const std::uint64_t hostTime =
        paced ? paceAnchor_ + static_cast<std::uint64_t>((pacedFrames_ + period) * nanosPerFrame)
              : base::hostTimeNow() + static_cast<std::uint64_t>(delay * nanosPerFrame);

    std::fill(floats_.begin(), floats_.end(), 0.0f);
    render_(floats_.data(), period, format_.channels, hostTime);
    convert();

    int status = 0;
    if (!writePeriod(&status, &recoveriesInARow, stop)) {
      if (status != 0) return status;
      continue;
    }
    recoveriesInARow = 0;
    periods_.fetch_add(1, std::memory_order_relaxed);
    yield_.afterPeriod();

    if (!paced && port_.avail() >= static_cast<long>(format_.bufferFrames)) {
      // The PCM took a period without playing any of it: keep time ourselves.
      selfPaced_.store(true, std::memory_order_relaxed);
      paceAnchor_ = base::hostTimeNow();
      pacedFrames_ = 0;
    }
    if (selfPaced_.load(std::memory_order_relaxed)) {
      pacedFrames_ += period;
      sleepUntil(paceAnchor_ + static_cast<std::uint64_t>(pacedFrames_ * nanosPerFrame));
    }
  }
  return 0;
}

}  // namespace audio
