#include "app/QMSLaunchArguments.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

bool looksLikeURL(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || text.front() == '/') return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

// Qt's options that take the next argument as their value.
bool takesValue(const std::string& option) {
  static const char* const kOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
                                         "geometry", "qwindowicon",        "icon",          "qwindowtitle", "title",
                                         "display",  "style",              "stylesheet",    "session", "name"};
  std::string name = option;
  name.erase(0, name.find_first_not_of('-'));
  if (name.find('=') != std::string::npos) return false;
  return std::any_of(std::begin(kOptions), std::end(kOptions), [&](const char* o) { return name == o; });
}

}  // namespace

QMSLaunchArguments QMSLaunchArguments::parse(int argc, const char* const* argv) {
  QMSLaunchArguments out;
  auto addDocument = [&](const std::string& path) {
    std::error_code ec;
    const std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
    out.documents.push_back(full);
    out.handOver.push_back(full);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (arg.empty()) continue;
    if (arg.front() == '-') {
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
