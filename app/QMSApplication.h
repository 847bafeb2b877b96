#pragma once
// The application object. Its exception filter drops, without a report, the
// exceptions that the toolkit's own text and undo machinery is known to raise
// harmlessly; every other one is reported. Either way the loop goes on.

#include <string>

#include "platform/app/Application.h"

class QMSApplication : public app::Application {
  Q_OBJECT
 public:
  QMSApplication(int& argc, char** argv);

  void reportException(const std::string& reason) override;
  // True when the reason names one of the harmless sources.
  static bool qms_is_ignored_exception(const std::string& reason);
};
