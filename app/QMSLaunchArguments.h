#pragma once
// What a launch's command line names: URLs (the "tolvane" scheme and others,
// given as they are) and documents (absolute paths, since the running instance
// that may receive them has another working folder). The desktop entry passes
// files as "file:" URLs; those are documents. Qt's own options, with their
// values, are skipped; --help and --version ask for a text instead of a launch,
// and any other option is refused.

#include <string>
#include <vector>

class QMSLaunchArguments {
 public:
  static QMSLaunchArguments parse(int argc, const char* const* argv);
  // What --help prints.
  static std::string usage();

  enum class Request { Launch, Help, Version, UnknownOption };
  // The first of --help, --version or an unknown option wins.
  Request request = Request::Launch;
  std::string unknownOption;

  std::vector<std::string> urls;
  std::vector<std::string> documents;
  // Both, in command-line order: what a later launch hands over.
  std::vector<std::string> handOver;
};
