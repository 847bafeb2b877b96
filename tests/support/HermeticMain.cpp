// Every test process gets its own HOME and XDG folders, so no test reads or
// writes the real user's files and tests never see each other's leftovers.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestFolders.h"

namespace {

class RemoveRoot : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(testsupport::testRoot(), ec);
  }
};

}  // namespace

// Defined where the GL surface is linked in: its render threads end before
// the GL driver's exit handlers run.
extern "C" void tolvane_stop_rendering() __attribute__((weak));

int main(int argc, char** argv) {
  if (!testsupport::makeHermeticRoot()) return 2;
  ::testing::InitGoogleTest(&argc, argv);
  if (!getenv("TOLVANE_KEEP_TEST_FOLDERS")) ::testing::AddGlobalTestEnvironment(new RemoveRoot);
  const int result = RUN_ALL_TESTS();
  if (tolvane_stop_rendering) tolvane_stop_rendering();
  return result;
}
