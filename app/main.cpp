// Tolvane's entry point. A launch while Tolvane already runs hands its URLs and
// documents to the running instance and exits before anything else starts, so
// one user never has two engines or recorders. Otherwise: the application
// object, the delegate's start-up of the core, the main menu, the documents.

#include "app/shell/AppDelegate.h"
#include "app/shell/QMSAudioDeviceCoordinator.h"
#include "app/shell/QMSApplication.h"
#include "app/shell/QMSLaunchArguments.h"
#include "app/shell/QMSMainMenu.h"
#include "platform/app/HandOver.h"
#include "ui/QMSInterface.h"

int main(int argc, char** argv) {
  const QMSLaunchArguments arguments = QMSLaunchArguments::parse(argc, argv);

  app::HandOver instance;
  if (instance.claim(arguments.handOver) == app::HandOver::Role::HandedOver) return 0;

  // The parts built elsewhere join here as they are built.
  QMSShellSeams seams = QMSShellSeams::notBuiltYet();
  seams.audio = std::make_shared<QMSAudioDeviceCoordinator>();
  QMSInstallInterface(seams);
  QMSApplication application(argc, argv);
  AppDelegate delegate(std::move(seams), &instance);
  QMSLoadMainInterface(application, delegate);
  application.finishLaunching(arguments.documents);
  for (const auto& url : arguments.urls) delegate.openURL(url);
  return application.run();
}
