#pragma once
// What a launch's command line names: URLs (the "tolvane" scheme and others,
// given as they are) and documents (absolute paths, since the running instance
// that may receive them has another working folder). The desktop entry passes
// files as "file:" URLs; those are documents. Qt's own options, with their
// values, are skipped.

#include <string>
#include <vector>

class QMSLaunchArguments {
 public:
  static QMSLaunchArguments parse(int argc, const char* const* argv);

  std::vector<std::string> urls;
  std::vector<std::string> documents;
  // Both, in command-line order: what a later launch hands over.
  std::vector<std::string> handOver;
};
