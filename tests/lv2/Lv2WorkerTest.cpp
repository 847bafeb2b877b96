/*
 * Drives an Lv2Worker with a fake plug-in and checks the round trip of a work request. A request
 * goes in through the schedule feature, the plug-in's work callback answers it on another thread,
 * and deliverResponses hands the answers back on the thread that calls it. The test takes the
 * render's part itself, so the fake can collect answers in a plain vector.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/units/lv2/Lv2Worker.h"

using units::lv2::Lv2Worker;

namespace {

// A plug-in's worker side: work echoes its request in upper case from the
// worker thread; responses and end_run are recorded where the render runs.
struct FakePlugin {
  // Atomic because work stores it on the worker's thread while the test thread reads it.
  std::atomic<std::thread::id> workThread{};
  std::vector<std::string> responses;
  int endRuns = 0;

  static LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle rh,
                                std::uint32_t size, const void* data) {
    auto* self = static_cast<FakePlugin*>(handle);
    self->workThread = std::this_thread::get_id();
    // The request comes with a length and no terminator to rely on, so exactly size bytes are
    // taken.
    std::string text(static_cast<const char*>(data), size);
    // toupper is undefined for negative values, which a plain char may hold.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return respond(rh, std::uint32_t(text.size()), text.data());
  }
  static LV2_Worker_Status response(LV2_Handle handle, std::uint32_t size, const void* data) {
    static_cast<FakePlugin*>(handle)->responses.emplace_back(static_cast<const char*>(data), size);
    return LV2_WORKER_SUCCESS;
  }
  static LV2_Worker_Status endRun(LV2_Handle handle) {
    ++static_cast<FakePlugin*>(handle)->endRuns;
    return LV2_WORKER_SUCCESS;
  }
};

}  // namespace

TEST(Lv2WorkerTest, WorkRunsOnItsThreadAndItsAnswersReachTheNextRenderInOrder) {
  FakePlugin plugin;
  LV2_Worker_Interface interface{&FakePlugin::work, &FakePlugin::response, &FakePlugin::endRun};
  Lv2Worker worker;
  LV2_Worker_Schedule* schedule = worker.scheduleFeature();
  // Before the plug-in exists nothing can be scheduled.
  EXPECT_EQ(schedule->schedule_work(schedule->handle, 3, "abc"), LV2_WORKER_ERR_UNKNOWN);
  worker.start(&interface, &plugin);

  EXPECT_EQ(schedule->schedule_work(schedule->handle, 3, "one"), LV2_WORKER_SUCCESS);
  EXPECT_EQ(schedule->schedule_work(schedule->handle, 3, "two"), LV2_WORKER_SUCCESS);
  // Too large for a message: refused, not truncated.
  std::string huge(100000, 'x');
  EXPECT_EQ(schedule->schedule_work(schedule->handle, std::uint32_t(huge.size()), huge.data()), LV2_WORKER_ERR_NO_SPACE);

  // Five seconds bound the wait if an answer is missing; otherwise the loop ends as soon as both
  // are in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (plugin.responses.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    worker.deliverResponses();  // as each render does
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(plugin.responses, (std::vector<std::string>{"ONE", "TWO"}));
  EXPECT_NE(plugin.workThread.load(), std::this_thread::get_id());
  // How many deliveries it takes depends on thread timing, so only a lower bound is checked.
  EXPECT_GT(plugin.endRuns, 0);
  worker.stop();
  worker.stop();  // twice is harmless
}
