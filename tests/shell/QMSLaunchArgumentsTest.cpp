#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/QMSLaunchArguments.h"

namespace {

TEST(QMSLaunchArgumentsTest, FilesFromTheDesktopAreDocumentsAndQtOptionsAreSkipped) {
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> documents;
    std::vector<std::string> urls;
  } cases[] = {
      // The desktop entry's %U gives files as file: URLs.
      {{"file:///home/me/My%20Song.tolvane"}, {"/home/me/My Song.tolvane"}, {}},
      {{"file://localhost/home/me/Song.tolvane"}, {"/home/me/Song.tolvane"}, {}},
      {{"file://elsewhere/home/me/Song.tolvane"}, {}, {}},
      {{"tolvane://signin?code=1"}, {}, {"tolvane://signin?code=1"}},
      {{"Song.tolvane", "/abs/Other.tolvane"}, {here + "/Song.tolvane", "/abs/Other.tolvane"}, {}},
      {{"-platform", "offscreen", "-style=fusion", "--style", "fusion", "-reverse", "A.tolvane"},
       {here + "/A.tolvane"},
       {}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"tolvane"};
    for (const auto& a : c.args) argv.push_back(a.c_str());
    const auto parsed = QMSLaunchArguments::parse(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(parsed.documents, c.documents) << c.args.front();
    EXPECT_EQ(parsed.urls, c.urls) << c.args.front();
    EXPECT_EQ(parsed.handOver.size(), c.documents.size() + c.urls.size()) << c.args.front();
  }
}

}  // namespace
