// What a window on Mesa's software GL costs the process beyond its drawing:
// the rasteriser's threads, the memory its whole frames leave behind and the
// shader compiler's code.
// Each test runs in a process of its own, so the GL stack loads in it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/WholeFrameMemoryReturn.h"
#include "platform/gfx/CompilerCode.h"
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

// 80 MiB of small blocks from the heap, freed but for the last, which keeps
// the heap's end in use: the allocator keeps them resident by itself.
struct FreedBlocks {
  volatile char* pin = nullptr;
  double before = residentMiB(), freed = 0;
  FreedBlocks() {
    constexpr int kBlocks = 20480;
    std::vector<volatile char*> blocks;
    for (int i = 0; i < kBlocks; ++i) {
      blocks.push_back(static_cast<volatile char*>(std::malloc(4096)));
      for (int at = 0; at < 4096; at += 512) blocks.back()[at] = 1;
    }
    pin = blocks.back();
    blocks.pop_back();
    for (volatile char* block : blocks) std::free(const_cast<char*>(block));
    freed = residentMiB();
  }
  ~FreedBlocks() { std::free(const_cast<char*>(pin)); }
  bool keptByTheAllocator() const { return freed > before + 70; }
  bool returned() const { return residentMiB() < freed - 40; }
};

// Memory freed in the middle of the heap stays resident (the allocator gives
// back only the heap's end by itself) until a window shown has settled.
TEST(SoftwareGLFootprintTest, MemoryFreedBeforeAWindowShowsGoesBackOnceItHasSettled) {
  if (!kSystemAllocator) GTEST_SKIP() << "a sanitizer's allocator keeps its own free lists";
  uitest::displayApplication();
  GLScene loaded(QSize(200, 100));  // the GL stack, loaded and resident before
  WholeFrameMemoryReturn memoryReturn;
  FreedBlocks blocks;
  ASSERT_TRUE(blocks.keptByTheAllocator()) << blocks.before << " -> " << blocks.freed << " MiB";
  GLScene scene(QSize(200, 100));
  EXPECT_TRUE(testsupport::spinUntil([&] { return blocks.returned(); }, std::chrono::seconds(60)))
      << "resident " << residentMiB() << " MiB, " << blocks.freed << " MiB before the window";
}

// A window long shown that draws whole again (a resize, a rebuilt static
// layer) leaves as much behind as its first frames did.
TEST(SoftwareGLFootprintTest, MemoryFreedBeforeALaterWholeFrameGoesBackOnceItHasSettled) {
  if (!kSystemAllocator) GTEST_SKIP() << "a sanitizer's allocator keeps its own free lists";
  uitest::displayApplication();
  GLScene scene(QSize(200, 100));
  scene.quiet();
  // Made after the window showed: only the later whole frame can start it.
  WholeFrameMemoryReturn memoryReturn;
  FreedBlocks blocks;
  ASSERT_TRUE(blocks.keptByTheAllocator()) << blocks.before << " -> " << blocks.freed << " MiB";
  const long long read = scene.surface->pixelsReadBack();
  scene.surface->renderNow();
  scene.settle();
  ASSERT_GE(scene.surface->pixelsReadBack() - read, 200 * 100 * scene.surface->devicePixelRatioF());
  EXPECT_TRUE(testsupport::spinUntil([&] { return blocks.returned(); }, std::chrono::seconds(60)))
      << "resident " << residentMiB() << " MiB, " << blocks.freed << " MiB before the whole frame";
}

// Resident kilobytes of the shader compiler's code, from /proc/self/smaps.
long compilerCodeResidentKiB() {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool code = false;
  long kib = 0;
  while (std::getline(smaps, line)) {
    // A mapping's line starts "lo-hi perms"; its fields follow it.
    const bool mapping = !line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                         line.find('-') < line.find(' ');
    if (mapping) code = line.find(" r-xp ") != std::string::npos && line.find("/libLLVM") != std::string::npos;
    else if (code && line.rfind("Rss:", 0) == 0) kib += std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return kib;
}

// The compiler's pages leave the process, and a window made after, whose
// shaders compile anew, draws as one made before.
TEST(SoftwareGLFootprintTest, TheShaderCompilersCodeLeavesTheProcessAndALaterWindowStillDraws) {
  uitest::displayApplication();
  GLScene first(QSize(200, 100));
  const QImage drawn = first.picture();
  const long before = compilerCodeResidentKiB();
  if (before == 0) GTEST_SKIP() << "no LLVM in this GL stack: " << first.surface->glVersion();
  EXPECT_GT(gfx::releaseShaderCompilerCode(), 0u);
  const long after = compilerCodeResidentKiB();
  EXPECT_LT(after, before / 4) << before << " KiB resident before";
  GLScene later(QSize(200, 100));
  EXPECT_EQ(later.picture(), drawn);
  EXPECT_GT(compilerCodeResidentKiB(), after) << "the later window compiled no shader";
}

}  // namespace
