// MIDI clock jitter, idle and under load: a clock sender on the system's
// timer thread hands its packets to the timed sender the ALSA back end
// delivers through, and this program notes when each clock goes out against
// its stamp. Load is one busy thread per core at normal priority.
//
// Usage: clock_jitter_bench [seconds per phase, default 5] [tempo, default 300]

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/QMSMidiClockEndPoint.h"
#include "platform/base/HostClock.h"
#include "platform/midi/TimedSender.h"

namespace {

class BenchContext final : public QMSMidiClockContext {
 public:
  std::uint64_t qms_host_time() override { return base::hostTimeNow(); }
  base::HostTimeBase qms_host_time_base() override { return base::hostTimeBase(); }
  std::uint32_t qms_output_port() override { return 1; }
  bool qms_send(const MidiDestinationEndpoint&, const midi::PacketList& packets) override {
    for (const auto& packet : packets) {
      const std::uint64_t stamp = packet.timeStamp;
      // As the ALSA back end does: what is due goes out at once, the rest on the timed sender.
      if (stamp <= base::hostTimeNow()) delivered(stamp);
      else sender_.at(stamp, [this, stamp] { delivered(stamp); });
    }
    return true;
  }
  std::unique_ptr<QMSMidiClockTimer> qms_make_timer(std::function<void()> fire) override {
    return qms_system_timer(std::move(fire));
  }
  std::shared_ptr<MidiDestinationEndpoint> qms_destination_for_guid(const std::string&) override { return nullptr; }
  base::Value qms_clock_list() override { return {}; }
  std::shared_ptr<WRLEventCenter> qms_global_center() override { return nullptr; }

  struct Out {
    std::uint64_t stamp, sent;
  };
  std::vector<Out> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(out_, {});
  }

 private:
  void delivered(std::uint64_t stamp) {
    const std::uint64_t now = base::hostTimeNow();
    std::lock_guard lock(mutex_);
    out_.push_back({stamp, now});
  }
  midi::TimedSender sender_;
  std::mutex mutex_;
  std::vector<Out> out_;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void report(const char* phase, const std::vector<BenchContext::Out>& out, std::uint64_t n) {
  std::vector<double> late, interval;
  for (std::size_t i = 0; i < out.size(); ++i) {
    late.push_back(static_cast<double>(out[i].sent - out[i].stamp) / 1000.0);
    if (i > 0)
      interval.push_back(std::abs(static_cast<double>(out[i].sent - out[i - 1].sent) - static_cast<double>(n)) / 1000.0);
  }
  std::printf("%-6s %6zu clocks  lateness us: median %7.1f  p99 %8.1f  max %8.1f   interval error us: p99 %8.1f  max %8.1f\n",
              phase, out.size(), percentile(late, 0.5), percentile(late, 0.99), percentile(late, 1.0),
              percentile(interval, 0.99), percentile(interval, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
  const float bpm = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 300;
  auto context = std::make_shared<BenchContext>();
  auto destination = std::make_shared<MidiDestinationEndpoint>(midi::EndpointDescription{1, "Bench In", 1});
  QMSMidiClockEndPoint sender(destination, bpm, context);
  sender.qms_start();
  std::printf("%.0f bpm, a clock every %.3f ms, %u cores\n", bpm, static_cast<double>(sender.qms_n_ticks()) / 1e6,
              std::thread::hardware_concurrency());

  const auto phase = std::chrono::duration<double>(seconds);
  std::this_thread::sleep_for(phase);
  report("idle", context->take(), sender.qms_n_ticks());

  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
    load.emplace_back([&] {
      volatile std::uint64_t x = 0;
      while (busy.load(std::memory_order_relaxed)) x = x + 1;
    });
  std::this_thread::sleep_for(phase);
  report("loaded", context->take(), sender.qms_n_ticks());
  busy = false;
  for (auto& t : load) t.join();
  sender.qms_stop();
  return 0;
}
