#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/base/RenderPlanPublisher.h"
#include "tests/base/AllocationCounter.h"

using namespace std::chrono_literals;

namespace {

std::atomic<std::thread::id> renderThread;
std::atomic<int> freedOnRenderThread{0};
std::atomic<int> alive{0};

// A plan that knows whether it is still alive and where it was freed.
struct Plan {
  static constexpr std::uint64_t kIntact = 0x5eed5eed;
  explicit Plan(int v) : value(v) { ++alive; }
  ~Plan() {
    magic = 0;
    --alive;
    if (std::this_thread::get_id() == renderThread.load()) ++freedOnRenderThread;
  }
  std::uint64_t magic = kIntact;
  int value;
};

TEST(RenderPlanPublisherTest, TheRenderThreadReadsOnlyLivePlansInOrderAndFreesNone) {
  alive = 0;
  freedOnRenderThread = 0;
  {
    base::RenderPlanPublisher<Plan> publisher;
    std::atomic<bool> stop{false};
    std::atomic<int> broken{0}, backwards{0};
    std::atomic<std::size_t> renderAllocations{0};
    std::thread render([&] {
      renderThread = std::this_thread::get_id();
      int last = 0;
      testsupport::CountAllocations allocations;
      while (!stop.load()) {
        const Plan* plan = publisher.acquire();
        if (plan == nullptr) continue;
        // Read the plan for a while, as a period would.
        for (int i = 0; i < 50; ++i) {
          if (plan->magic != Plan::kIntact) ++broken;
        }
        if (plan->value < last) ++backwards;
        last = plan->value;
      }
      renderAllocations = allocations.count();
    });
    for (int i = 1; i <= 2000; ++i) {
      const auto generation = publisher.publish(std::make_unique<Plan>(i));
      EXPECT_EQ(generation, static_cast<std::uint64_t>(i));
      if (i % 100 == 0) {
        EXPECT_TRUE(publisher.waitUntilAcknowledged(generation, 10s));
      }
    }
    // Once the newest is taken, everything older is freed.
    EXPECT_TRUE(publisher.waitUntilAcknowledged(2000, 10s));
    EXPECT_EQ(publisher.collect(), 1u);
    EXPECT_EQ(alive.load(), 1);
    stop = true;
    render.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(renderAllocations.load(), 0u);
  }
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(freedOnRenderThread.load(), 0);
}

TEST(RenderPlanPublisherTest, WithoutARenderThreadTheWaitTimesOutAndStoppedRenderFreesThePile) {
  alive = 0;
  base::RenderPlanPublisher<Plan> publisher;
  EXPECT_EQ(publisher.acknowledged(), 0u);
  for (int i = 1; i <= 5; ++i) publisher.publish(std::make_unique<Plan>(i));
  EXPECT_FALSE(publisher.waitUntilAcknowledged(5, 20ms));
  // Nothing acknowledged: a render thread might still be about to read any of them.
  EXPECT_EQ(alive.load(), 5);
  publisher.renderStopped();
  EXPECT_EQ(alive.load(), 1);
  EXPECT_TRUE(publisher.waitUntilAcknowledged(5, 0ms));
  // A render thread that starts later takes the newest.
  const Plan* plan = publisher.acquire();
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->value, 5);
}

}  // namespace
