/*
 * Keeps a plug-in's slow work off the render thread: a scheduled request goes into one ring, a
 * semaphore wakes the worker thread, and the answers come back through a second ring that
 * deliverResponses() empties. Until start() has set an interface, schedule() refuses requests.
 */
#include "platform/units/lv2/Lv2Worker.h"

namespace units::lv2 {

Lv2Worker::Lv2Worker() = default;

void Lv2Worker::start(const LV2_Worker_Interface* interface, LV2_Handle handle) {
  if (!interface || !interface->work || thread_.joinable()) return;
  // Both fields are set before the thread is launched, so run() can read them without a lock.
  interface_ = interface;
  handle_ = handle;
  thread_ = std::thread([this] { run(); });
}

Lv2Worker::~Lv2Worker() { stop(); }

void Lv2Worker::stop() {
  if (!thread_.joinable()) return;
  // The flag goes up before the release, so the woken thread sees it and returns; requests still
  // in the ring are dropped.
  stop_.store(true);
  wake_.release();
  thread_.join();
}

LV2_Worker_Status Lv2Worker::scheduleCallback(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                              const void* data) {
  return static_cast<Lv2Worker*>(handle)->schedule(size, data);
}

LV2_Worker_Status Lv2Worker::schedule(std::uint32_t size, const void* data) {
  if (!interface_) return LV2_WORKER_ERR_UNKNOWN;
  if (size > kMessageCapacity || !requests_.write(data, size)) return LV2_WORKER_ERR_NO_SPACE;
  // One permit per stored request, matching the single message run() reads each time it wakes.
  wake_.release();
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Lv2Worker::respondCallback(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                             const void* data) {
  auto* worker = static_cast<Lv2Worker*>(handle);
  if (size > kMessageCapacity || !worker->responses_.write(data, size)) return LV2_WORKER_ERR_NO_SPACE;
  return LV2_WORKER_SUCCESS;
}

void Lv2Worker::deliverResponses() {
  if (!interface_) return;
  if (interface_->work_response) {
    for (;;) {
      const std::uint32_t size = responses_.read(responseScratch_.data(), kMessageCapacity);
      if (size == 0) break;
      interface_->work_response(handle_, size, responseScratch_.data());
    }
  }
  if (interface_->end_run) interface_->end_run(handle_);
}

void Lv2Worker::run() {
  std::vector<std::uint8_t> request(kMessageCapacity);
  for (;;) {
    wake_.acquire();
    if (stop_.load()) return;
    const std::uint32_t size = requests_.read(request.data(), kMessageCapacity);
    if (size > 0) interface_->work(handle_, &respondCallback, this, size, request.data());
  }
}

}  // namespace units::lv2
