// Tolvane's entry point. A launch while Tolvane already runs hands its URLs and
// documents to the running instance and exits before anything else starts, so
// one user never has two engines or recorders. Otherwise: the application
// object, the delegate's start-up of the core, the main menu, the documents.

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/AppDelegate.h"
#include "app/shell/QMSApplication.h"
#include "app/shell/QMSMainMenu.h"
#include "platform/app/HandOver.h"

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

}  // namespace

int main(int argc, char** argv) {
  // What the command line names: URLs as they are, documents as absolute paths
  // (the running instance has another working folder). Options are Qt's.
  std::vector<std::string> urls, documents, handOver;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg.front() == '-') continue;
    if (looksLikeURL(arg)) {
      urls.push_back(arg);
      handOver.push_back(arg);
    } else {
      std::error_code ec;
      const std::string path = std::filesystem::absolute(arg, ec).lexically_normal().string();
      documents.push_back(path);
      handOver.push_back(path);
    }
  }

  app::HandOver instance;
  if (instance.claim(handOver) == app::HandOver::Role::HandedOver) return 0;

  QMSApplication application(argc, argv);
  AppDelegate delegate(&instance);
  application.setDelegate(&delegate);
  delegate.awakeFromNib();
  application.setMainMenu(QMSMakeMainMenu());
  application.finishLaunching(documents);
  for (const auto& url : urls) delegate.openURL(url);
  return application.run();
}
