#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/base/Diagnostics.h"
#include "platform/base/GlobalQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/base/SerialQueue.h"
#include "tests/support/WaitFor.h"

using namespace std::chrono_literals;

TEST(MainQueueTest, WorkPostedFromAWorkerRunsOnTheMainThreadWhenPumped) {
  auto& main = base::MainQueue::shared();
  std::atomic<bool> ranOnMain{false};
  std::thread worker([&] { main.async([&] { ranOnMain = base::MainQueue::isMainThread(); }); });
  worker.join();
  EXPECT_TRUE(main.runUntil([&] { return ranOnMain.load(); }, 2s));
}

TEST(MainQueueTest, SyncFromTheMainThreadRunsInlineAndFromAWorkerWaits) {
  auto& main = base::MainQueue::shared();
  bool inlineRan = false;
  main.sync([&] { inlineRan = true; });
  EXPECT_TRUE(inlineRan);

  std::atomic<int> value{0};
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    main.sync([&] { value = 7; });
    // sync returned, so the task has run.
    EXPECT_EQ(value.load(), 7);
    workerDone = true;
  });
  EXPECT_TRUE(main.runUntil([&] { return workerDone.load(); }, 2s));
  worker.join();
}

TEST(SerialQueueTest, RunsTasksInOrderOnItsOwnThread) {
  base::SerialQueue queue("engine");
  std::vector<int> order;
  std::atomic<bool> onQueue{true};
  for (int i = 0; i < 100; ++i) {
    queue.async([&, i] {
      order.push_back(i);
      if (!queue.isCurrent() || base::MainQueue::isMainThread()) onQueue = false;
    });
  }
  // A sync from inside the queue runs inline instead of deadlocking.
  queue.sync([&] { queue.sync([&] { order.push_back(100); }); });
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(GlobalQueueTest, RunsTasksConcurrentlyOnWorkers) {
  auto& queue = base::globalQueue(base::Priority::UserInitiated);
  std::atomic<int> inside{0}, maxInside{0}, done{0};
  for (int i = 0; i < 4; ++i) {
    queue.async([&] {
      const int now = ++inside;
      int seen = maxInside.load();
      while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(50ms);
      --inside;
      ++done;
    });
  }
  queue.sync([] {});
  EXPECT_TRUE(testsupport::waitFor([&] { return done == 4; }));
  EXPECT_GE(maxInside.load(), 2);
}

// Collects what the base layer reports, from any thread.
class ReportedLines {
 public:
  ReportedLines() {
    base::setDiagnosticSink([this](int level, const std::string& text) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::to_string(level) + " " + text);
    });
  }
  ~ReportedLines() { base::setDiagnosticSink(nullptr); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(MainQueueTest, AThrowingTaskIsReportedAndTheTasksBehindItRunInTheSamePass) {
  // The application drains the queue once per wake: tasks left behind a throw
  // would wait for the next post.
  ReportedLines reported;
  auto& main = base::MainQueue::shared();
  std::vector<int> ran;
  main.async([&] { ran.push_back(1); });
  main.async([] { throw std::runtime_error("task failed"); });
  main.async([&] { ran.push_back(3); });
  EXPECT_EQ(main.runPending(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_EQ(reported.lines(), (std::vector<std::string>{"1 Exception caught in a task on the main queue: task failed"}));

  // A sync task's exception goes to the waiting caller instead.
  std::atomic<bool> caught{false};
  std::thread worker([&] {
    try {
      main.sync([] { throw std::runtime_error("sync failed"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  EXPECT_TRUE(main.runUntil([&] { return caught.load(); }, 2s));
  worker.join();
  EXPECT_EQ(reported.lines().size(), 1u);
}

TEST(QueueTest, ATaskThatThrowsOnAWorkerQueueIsReportedAndTheQueueGoesOn) {
  base::SerialQueue serial("throwing");
  struct Case {
    base::Queue& queue;
    std::string where;
  };
  for (const Case& c : {Case{serial, "a task on the serial queue \"throwing\""},
                        Case{base::globalQueue(base::Priority::Utility), "a task on a global queue"}}) {
    ReportedLines reported;
    std::atomic<int> after{0};
    c.queue.async([] { throw std::logic_error("worker failed"); });
    c.queue.async([] { throw 42; });
    c.queue.async([&] { ++after; });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!(after == 1 && reported.lines().size() == 2) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    EXPECT_EQ(after.load(), 1) << c.where;
    auto lines = reported.lines();
    std::sort(lines.begin(), lines.end());  // the pool may run them in either order
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "1 Exception caught in " + c.where + ": an exception that is not a std::exception",
                         "1 Exception caught in " + c.where + ": worker failed"}));
  }
}

TEST(MainQueueTest, ANestedLoopInsideATaskKeepsTheOrderOfTheTasksBehindIt) {
  auto& main = base::MainQueue::shared();
  std::vector<int> ran;
  main.async([&] {
    ran.push_back(1);
    main.runPending();  // as a modal dialog's loop would
    ran.push_back(10);
  });
  main.async([&] { ran.push_back(2); });
  main.async([&] { ran.push_back(3); });
  main.runPending();
  main.runPending();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 10}));
}

TEST(SerialQueueTest, AQueueReleasedByItsOwnTaskFinishesWithoutTouchingItself) {
  // The last owner of a queue can be a task on that queue: when the task is
  // done and dropped, the queue is destroyed on its own worker, which must not
  // use the destroyed queue afterwards (the address sanitizer sees it if it does).
  std::atomic<int> ran{0};
  for (int round = 0; round < 20; ++round) {
    auto queue = std::make_shared<base::SerialQueue>("self-release");
    std::atomic<bool> released{false};
    struct Flag {
      explicit Flag(std::atomic<bool>* s) : set(s) {}
      ~Flag() { *set = true; }
      std::atomic<bool>* set;
    };
    auto flag = std::make_shared<Flag>(&released);
    queue->async([queue, flag = std::move(flag), &ran]() mutable { ++ran; });
    queue.reset();
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!released && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(released);
  }
  std::this_thread::sleep_for(20ms);  // the detached workers finish
  EXPECT_EQ(ran.load(), 20);
}

TEST(MainQueueTest, WorkPostedFromAnotherThreadWhileTheProcessExitsIsHarmless) {
  // Nothing is torn down at quit: device and timer threads may still hop to the
  // main queue while the process's static objects are destroyed.
  EXPECT_EXIT(
      {
        std::thread([] {
          for (;;) base::MainQueue::shared().async([] {});
        }).detach();
        std::this_thread::sleep_for(5ms);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(GlobalQueueTest, WorkPostedFromAnotherThreadWhileTheProcessExitsIsHarmless) {
  // Timers nobody cancels at quit (a mixer's meter, a panic tail) keep posting
  // to the global queues while static objects are destroyed.
  EXPECT_EXIT(
      {
        std::thread([] {
          for (;;) base::globalQueue(base::Priority::Background).async([] {});
        }).detach();
        std::this_thread::sleep_for(5ms);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
