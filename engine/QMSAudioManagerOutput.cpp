// The coordinator's reactions to its audio output: a graph that cannot start
// and an output lost while playing are told to the user; a lost output is
// replaced by a new set-up, on the system default when its device is gone; a
// device that changed its format gets a new set-up on the same device.
#include <mutex>

#include "engine/core/QMSProjectInfoController.h"
#include "engine/QMSAudioManager.h"
#include "platform/audio/AudioServices.h"
#include "platform/base/DispatchTimer.h"
#include "platform/base/GlobalQueue.h"
#include "platform/base/MainQueue.h"
#include "wrenlow/WRLLog.h"
#include "wrenlow/WRLUtility.h"

namespace {
constexpr char kOutputLost[] = "Audio Output lost";
constexpr char kCannotStart[] = "Cannot start the audio output";
// The output's under-runs are looked at every second and logged at most this often.
constexpr auto kUnderrunCheck = std::chrono::seconds(1);
constexpr auto kUnderrunLogInterval = std::chrono::seconds(10);
}  // namespace

std::string QMSAudioManager::qmi_output_name() const {
  auto project = qms_current_project_info_controller();
  auto choice = project ? project->qms_audio_output_hal() : nullptr;
  return choice ? choice->qms_audio_output_name() : std::string();
}

void QMSAudioManager::qmi_watch_output(const std::shared_ptr<QMSSimpleAudioEngine>& engine) {
  std::weak_ptr<QMSAudioManager> weak = weak_from_this();
  std::weak_ptr<QMSSimpleAudioEngine> weakEngine = engine;
  engine->qms_set_output_failure([weak, weakEngine](std::int32_t status) {
    base::MainQueue::shared().async([weak, weakEngine, status] {
      auto self = weak.lock();
      auto engine = weakEngine.lock();
      if (self && engine) self->qms_manager_output_failed(engine, status);
    });
  });
}

void QMSAudioManager::qms_manager_output_failed(const std::shared_ptr<QMSSimpleAudioEngine>& engine,
                                                std::int32_t status) {
  // A graph a later set-up replaced has been torn down already.
  if (!engine || engine != my_audio_engine) return;
  if (status == audio::kFormatChanged) {
    // The device still plays (a sound server took a new buffer size or rate):
    // the set-up is built again for its new format, on the same device.
    WRLLog::shared().Log_varlog(4, "qms_manager_output_failed %s: the device changed its format",
                                qmi_output_name().c_str());
    qms_generic_reset();
    return;
  }
  WRLLog::shared().Log_varlog(2, "qms_manager_output_failed %s: %s", qmi_output_name().c_str(),
                              audio::statusText(status).c_str());
  // The device list may have dropped the device first and asked for the set-up.
  if (qmi_output_lost(engine)) qms_generic_reset();
}

bool QMSAudioManager::qmi_output_lost(const std::shared_ptr<QMSSimpleAudioEngine>& engine) {
  // The engine no longer renders: nothing may wait on it until the new set-up.
  engine->qms_stop_graph();
  if (my_output_loss_told == engine->qms_code()) return false;
  my_output_loss_told = engine->qms_code();
  qmi_deliver_notification(kOutputLost, qmi_output_name());
  if (auto output = engine->qms_audio_output_node()) my_lost_output_device = output->qms_device_id();
  my_output_falls_back = true;
  return true;
}

void QMSAudioManager::qmi_tell_cannot_start(const std::shared_ptr<QMSSimpleAudioEngine>& engine) {
  const std::int32_t status = engine ? engine->qms_start_status() : 0;
  std::string body = qmi_output_name();
  if (status != 0) body += (body.empty() ? "" : ": ") + audio::statusText(status);
  qmi_deliver_notification(kCannotStart, body);
}

void QMSAudioManager::qmi_watch_underruns() {
  if (my_underrun_watch) kj_cancelTimer(my_underrun_watch);
  my_underrun_watch.reset();
  auto output = qms_manager_output();
  if (!output) return;
  struct Logged {
    std::mutex mutex;
    std::uint64_t count = 0;
    std::chrono::steady_clock::time_point at{};
  };
  auto logged = std::make_shared<Logged>();
  std::weak_ptr<QMSAudioOutputNode> weak = output;
  my_underrun_watch = kj_createDispatchTimer_leeway_queue_block(
      kUnderrunCheck, std::chrono::milliseconds(200), base::globalQueue(base::Priority::Background), [weak, logged] {
        auto output = weak.lock();
        if (!output) return;
        const std::uint64_t count = output->qms_underruns();
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(logged->mutex);
        // An hour of clicks is a few hundred lines, never one per click.
        if (count <= logged->count || now - logged->at < kUnderrunLogInterval) return;
        WRLLog::shared().Log_varlog(2, "qms_audio_output under-runs: %llu since the start, %llu since the last report",
                                    static_cast<unsigned long long>(count),
                                    static_cast<unsigned long long>(count - logged->count));
        logged->count = count;
        logged->at = now;
      });
}
