/*
 * Checks how a command line is split into documents, URLs and what it asks for. Both tests are
 * tables: a row's arguments go behind a program name into an argv, QMSLaunchArguments::parse reads
 * it, and the result is compared with the row. The row's first argument is printed on failure, so
 * each row needs at least one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/QMSLaunchArguments.h"

namespace {

TEST(QMSLaunchArgumentsTest, FilesFromTheDesktopAreDocumentsAndQtOptionsAreSkipped) {
  // Relative names are expected as absolute paths, so the rows are built from the directory the
  // test runs in.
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
      {{"--", "-dash.tolvane", "--help"}, {here + "/-dash.tolvane", here + "/--help"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"tolvane"};
    // The pointers lead into the row's own strings, which outlive the parse. No null entry ends
    // this argv, so the count passed along is its bound.
    for (const auto& a : c.args) argv.push_back(a.c_str());
    const auto parsed = QMSLaunchArguments::parse(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(parsed.documents, c.documents) << c.args.front();
    EXPECT_EQ(parsed.urls, c.urls) << c.args.front();
    // One entry is handed over for each document or URL kept: the two-file row gives 2, the file
    // URL on another host gives 0.
    EXPECT_EQ(parsed.handOver.size(), c.documents.size() + c.urls.size()) << c.args.front();
    EXPECT_EQ(parsed.request, QMSLaunchArguments::Request::Launch) << c.args.front();
  }
}

TEST(QMSLaunchArgumentsTest, TheFirstOfHelpVersionOrAnUnknownOptionIsWhatTheCommandLineAsks) {
  using Request = QMSLaunchArguments::Request;
  struct Case {
    std::vector<std::string> args;
    Request request;
    // Stays empty unless the request is UnknownOption, so --version before --bogus leaves it
    // empty.
    std::string unknown;
  } cases[] = {
      {{"--help"}, Request::Help, ""},
      {{"-h", "--version"}, Request::Help, ""},
      {{"--version", "--bogus"}, Request::Version, ""},
      {{"-platform", "offscreen", "--version"}, Request::Version, ""},
      {{"--bogus", "--help"}, Request::UnknownOption, "--bogus"},
      // A Qt option's value is no option of its own; a value after "=" only for options that take one.
      {{"-style", "-weird"}, Request::Launch, ""},
      {{"-reverse=1"}, Request::UnknownOption, "-reverse=1"},
      {{"-v"}, Request::UnknownOption, "-v"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"tolvane"};
    for (const auto& a : c.args) argv.push_back(a.c_str());
    const auto parsed = QMSLaunchArguments::parse(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(parsed.request, c.request) << c.args.front();
    EXPECT_EQ(parsed.unknownOption, c.unknown) << c.args.front();
  }
}

}  // namespace
