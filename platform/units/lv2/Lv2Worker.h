#pragma once
// A plug-in's worker: requests scheduled from the render thread run on a
// thread of their own, and the answers ready when a render call returns go
// back to the plug-in right after it, in the same cycle. The plug-in schedules only from its render call, or while
// the render is held (restoring state), so each ring has one producer.

#include <lv2/worker/worker.h>

#include <atomic>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/units/lv2/Lv2Ring.h"

namespace units::lv2 {

class Lv2Worker {
 public:
  // The schedule feature exists before the plug-in does; the worker starts
  // once the instance is made and answers with its interface.
  Lv2Worker();
  ~Lv2Worker();
  // Starts the worker thread for a plug-in that has a worker interface.
  void start(const LV2_Worker_Interface* interface, LV2_Handle handle);
  // Ends the thread after the work in hand; safe to call twice.
  void stop();
  Lv2Worker(const Lv2Worker&) = delete;
  Lv2Worker& operator=(const Lv2Worker&) = delete;

  // Render thread (the plug-in's schedule_work). Never blocks.
  LV2_Worker_Status schedule(std::uint32_t size, const void* data);
  // Render thread, right after the plug-in's run(): hands over the answers
  // ready by now, then calls end_run.
  void deliverResponses();

  // The feature the plug-in is given.
  LV2_Worker_Schedule* scheduleFeature() { return &schedule_; }

 private:
  static LV2_Worker_Status scheduleCallback(LV2_Worker_Schedule_Handle handle, std::uint32_t size, const void* data);
  static LV2_Worker_Status respondCallback(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data);
  void run();

  static constexpr std::uint32_t kMessageCapacity = 8192;
  const LV2_Worker_Interface* interface_ = nullptr;
  LV2_Handle handle_ = nullptr;
  LV2_Worker_Schedule schedule_{this, &scheduleCallback};
  Lv2Ring requests_{1 << 16};
  Lv2Ring responses_{1 << 16};
  std::vector<std::uint8_t> responseScratch_ = std::vector<std::uint8_t>(kMessageCapacity);
  std::counting_semaphore<> wake_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace units::lv2
