/*
 * Sorts the command line into documents, URLs and at most one request such as --help. Each
 * argument is first tried as an option, then as a URL, and otherwise becomes a document path.
 * Documents and URLs are also listed together in handOver, whose order is that of the command
 * line. Parsing has no effect outside the returned object, so the caller acts on the request.
 */
#include "app/QMSLaunchArguments.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

// Needs a non-empty run of scheme characters before the first colon. "tolvane:x" qualifies;
// "./a:b" does not, because of the slash before the colon, so a file name with a colon can be
// given that way.
bool looksLikeURL(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || text.front() == '/') return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

// Qt's options that take a value, as the next argument or after "=".
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
                                       "geometry", "qwindowicon",        "icon",          "qwindowtitle", "title",
                                       "display",  "style",              "stylesheet",    "session", "name",
                                       "qmljsdebugger"};
// Qt's options that stand alone.
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

template <std::size_t N>
bool listed(const char* const (&list)[N], const std::string& name) {
  return std::any_of(std::begin(list), std::end(list), [&](const char* o) { return name == o; });
}

// Strips the leading dashes and any value: "--platform=xcb" and "-platform" both give "platform".
// An option made of dashes alone gives an empty name.
std::string optionName(const std::string& option) {
  std::string name = option.substr(std::min(option.find_first_not_of('-'), option.size()));
  return name.substr(0, name.find('='));
}

bool takesValue(const std::string& option) {
  return option.find('=') == std::string::npos && listed(kQtValueOptions, optionName(option));
}

bool isQtOption(const std::string& option) {
  const std::string name = optionName(option);
  // Only an option that takes a value may carry "=", so "-style=fusion" is accepted and
  // "-reverse=1" is not.
  if (option.find('=') != std::string::npos) return listed(kQtValueOptions, name);
  return listed(kQtValueOptions, name) || listed(kQtFlags, name);
}

}  // namespace

QMSLaunchArguments QMSLaunchArguments::parse(int argc, const char* const* argv) {
  QMSLaunchArguments out;
  auto addDocument = [&](const std::string& path) {
    std::error_code ec;
    // The path is made absolute against the current folder and tidied as text, without resolving
    // links: "../x/P.tolvane" given in /home/a becomes "/home/x/P.tolvane".
    const std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
    out.documents.push_back(full);
    out.handOver.push_back(full);
  };
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (arg.empty()) continue;
    // After "--" nothing is an option, as with other command-line programs.
    if (arg == "--" && !optionsEnded) {
      optionsEnded = true;
      continue;
    }
    if (arg.front() == '-' && !optionsEnded) {
      if (out.request == Request::Launch) {
        if (arg == "--help" || arg == "-h") out.request = Request::Help;
        else if (arg == "--version") out.request = Request::Version;
        else if (!isQtOption(arg)) {
          out.request = Request::UnknownOption;
          out.unknownOption = arg;
        }
      }
      // Skips the value even after a request is settled, so that in "--help -platform xcb" the
      // word "xcb" is not taken for a document.
      if (takesValue(arg)) ++i;
      continue;
    }
    if (!looksLikeURL(arg)) {
      addDocument(arg);
      continue;
    }
    const QUrl url(QString::fromStdString(arg));
    if (url.scheme().compare("file", Qt::CaseInsensitive) == 0) {
      // Only this machine's files can be opened.
      if (url.host().isEmpty() || url.host().compare("localhost", Qt::CaseInsensitive) == 0) {
        const std::string path = url.path(QUrl::FullyDecoded).toStdString();
        if (!path.empty()) addDocument(path);
      }
      continue;
    }
    out.urls.push_back(arg);
    out.handOver.push_back(arg);
  }
  return out;
}

std::string QMSLaunchArguments::usage() {
  return "Usage: tolvane [OPTION]... [PROJECT.tolvane | tolvane:URL]...\n"
         "Plays keyboard controllers live through instruments and effects.\n"
         "\n"
         "Opens each project given (a folder NAME.tolvane, or the ProjectInfo.plist inside it)\n"
         "and passes tolvane: links to the account. While Tolvane runs, a second launch hands\n"
         "them to the running one.\n"
         "\n"
         "  -h, --help     print this help and exit\n"
         "      --version  print the version and exit\n"
         "\n"
         "Qt's own options (-platform, -style, -reverse, ...) are accepted too.\n";
}
