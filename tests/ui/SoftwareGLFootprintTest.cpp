// What a window on Mesa's software GL costs the process beyond its drawing:
// the rasteriser's threads and the memory its first frame leaves behind.
// Each test runs in a process of its own, so the GL stack loads in it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/FirstFrameMemoryReturn.h"
#include "platform/gfx/RasteriserThreads.h"
#include "tests/support/QtSpin.h"
#include "tests/ui/GLScene.h"

namespace {

using uitest::GLScene;

int rasteriserThreads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("llvmpipe-", 0) == 0) ++n;
  }
  return n;
}

// LP_NUM_THREADS as the test found it, put back at its end.
struct SavedThreadCount {
  std::unique_ptr<std::string> value;
  SavedThreadCount() {
    if (const char* v = std::getenv("LP_NUM_THREADS")) value = std::make_unique<std::string>(v);
  }
  ~SavedThreadCount() {
    if (value) setenv("LP_NUM_THREADS", value->c_str(), 1);
    else unsetenv("LP_NUM_THREADS");
  }
};

bool onSoftwareGL(GLScene& scene) { return scene.surface->glVersion().find("Mesa") != std::string::npos; }

TEST(SoftwareGLFootprintTest, AWindowDrawsOnTheCappedRasteriserThreadsWhenTheUserChoseNone) {
  SavedThreadCount saved;
  unsetenv("LP_NUM_THREADS");
  gfx::limitSoftwareRasteriserThreads();
  EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), std::to_string(gfx::kSoftwareRasteriserThreads).c_str());
  uitest::displayApplication();
  GLScene scene(QSize(200, 100));
  if (!onSoftwareGL(scene) || rasteriserThreads() == 0) GTEST_SKIP() << "not on llvmpipe: " << scene.surface->glVersion();
  EXPECT_EQ(rasteriserThreads(), gfx::kSoftwareRasteriserThreads);
}

TEST(SoftwareGLFootprintTest, AThreadCountTheUserChoseStays) {
  SavedThreadCount saved;
  setenv("LP_NUM_THREADS", "2", 1);
  gfx::limitSoftwareRasteriserThreads();
  EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "2");
  uitest::displayApplication();
  GLScene scene(QSize(200, 100));
  if (!onSoftwareGL(scene) || rasteriserThreads() == 0) GTEST_SKIP() << "not on llvmpipe: " << scene.surface->glVersion();
  EXPECT_EQ(rasteriserThreads(), 2);
}

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSystemAllocator = false;
#else
constexpr bool kSystemAllocator = true;
#endif

// Memory freed in the middle of the heap stays resident (the allocator gives
// back only the heap's end by itself) until a window shown has settled.
TEST(SoftwareGLFootprintTest, MemoryFreedBeforeAWindowShowsGoesBackOnceItHasSettled) {
  if (!kSystemAllocator) GTEST_SKIP() << "a sanitizer's allocator keeps its own free lists";
  uitest::displayApplication();
  GLScene loaded(QSize(200, 100));  // the GL stack, loaded and resident before
  FirstFrameMemoryReturn memoryReturn;
  const double before = residentMiB();
  constexpr int kBlocks = 20480;  // 80 MiB of small blocks, from the heap
  std::vector<volatile char*> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    blocks.push_back(static_cast<volatile char*>(std::malloc(4096)));
    for (int at = 0; at < 4096; at += 512) blocks.back()[at] = 1;
  }
  ASSERT_GT(residentMiB(), before + 70);
  // The last block stays, keeping the heap's end in use.
  volatile char* pin = blocks.back();
  blocks.pop_back();
  for (volatile char* block : blocks) std::free(const_cast<char*>(block));
  const double freed = residentMiB();
  ASSERT_GT(freed, before + 70) << "the allocator gave the blocks back by itself";
  GLScene scene(QSize(200, 100));
  EXPECT_TRUE(testsupport::spinUntil([&] { return residentMiB() < freed - 40; }, std::chrono::seconds(60)))
      << "resident " << residentMiB() << " MiB, " << freed << " MiB before the window";
  std::free(const_cast<char*>(pin));
}

}  // namespace
