/*
 * Exercises the process-wide log: which lines reach the disk file, and how a posted error travels
 * to the presenter. Posting writes a log line at once, while showing the error waits for the main
 * queue, so the tests pump that queue before they look at the result. All tests share one log
 * object, so level, observer and presenter carry over from one test to the next unless they are
 * reset.
 */
#include <gtest/gtest.h>

#include "platform/base/MainQueue.h"
#include "tests/support/TestFolders.h"
#include "wrenlow/WRLLog.h"

using namespace std::chrono_literals;

TEST(WRLLogTest, LevelFilterAndDiskLog) {
  auto& log = WRLLog::shared();
  log.InitializeLog("Tolvane");
  // A line passes when its level number is not above the set level: with 3, levels 2 and 3 are
  // written and 4 is dropped.
  log.setLoglevel(3);
  const std::string folder = testsupport::makeTempFolder("Logs");
  ASSERT_TRUE(log.wl_enable_disk_logs(folder));
  log.Log_varlog(2, "an error %d", 7);
  log.Log_varlog(4, "information that is filtered out");
  log.Log_varlog(3, "refused %s", "start");
  const std::string text = testsupport::readTextFile(log.diskLogPath());
  EXPECT_NE(text.find("an error 7"), std::string::npos);
  EXPECT_NE(text.find("refused start"), std::string::npos);
  EXPECT_EQ(text.find("filtered out"), std::string::npos);
  EXPECT_EQ(log.diskLogPath(), folder + "/Tolvane.log");
}

TEST(WRLLogTest, PostErrorLogsAndHandsItToThePresenterWithoutBlocking) {
  auto& log = WRLLog::shared();
  log.setLoglevel(3);
  WRLError error = log.wl_error_desc(2, "%s %s", "Cannot create folder", "/x/y");
  EXPECT_EQ(error.level, 2);
  EXPECT_EQ(error.message, "Cannot create folder /x/y");

  std::vector<std::string> lines;
  log.setLineObserver([&](int, const std::string& line) { lines.push_back(line); });
  log.wl_post_error(error);  // no presenter: returns at once
  ASSERT_EQ(lines.size(), 1u);

  std::string shown;
  // The presenter must call the completion it is given; that call sets `completed` and ends the
  // wait below.
  log.setErrorPresenter([&](const WRLError& e, void*, std::function<void()> done) {
    shown = e.message;
    if (done) done();
  });
  bool completed = false;
  log.wl_post_error_window_completionHandler(error, nullptr, [&] { completed = true; });
  EXPECT_TRUE(shown.empty());  // presented later, on the main queue
  base::MainQueue::shared().runUntil([&] { return completed; }, 1s);
  EXPECT_EQ(shown, "Cannot create folder /x/y");
  // Both callbacks capture locals by reference, and the log outlives this test, so they are
  // cleared before those locals go.
  log.setErrorPresenter(nullptr);
  log.setLineObserver(nullptr);
}

namespace {

TEST(WRLLogTest, AnErrorPostedBeforeThereIsAPresenterIsShownOnceOneIsInstalled) {
  auto& log = WRLLog::shared();
  log.setErrorPresenter(nullptr);
  bool completed = false;
  log.wl_post_error_window_completionHandler(log.wl_error_desc(2, "%s %s", "Cannot create folder", "/nowhere/Logs"),
                                             nullptr, [&] { completed = true; });
  base::MainQueue::shared().runUntil([&] { return completed; }, std::chrono::seconds(1));
  std::vector<std::string> shown;
  log.setErrorPresenter([&](const WRLError& e, void*, std::function<void()>) { shown.push_back(e.message); });
  // Installing the presenter is enough to deliver the waiting error; nothing is posted again.
  base::MainQueue::shared().runUntil([&] { return !shown.empty(); }, std::chrono::seconds(1));
  EXPECT_EQ(shown, std::vector<std::string>{"Cannot create folder /nowhere/Logs"});
  // Shown once: a later presenter does not get it again.
  log.setErrorPresenter([&](const WRLError& e, void*, std::function<void()>) { shown.push_back(e.message); });
  // The condition is never true, so the queue runs for the full 50 ms and a second delivery would
  // have time to show up.
  base::MainQueue::shared().runUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(shown.size(), 1u);
  log.setErrorPresenter(nullptr);
}

}  // namespace
