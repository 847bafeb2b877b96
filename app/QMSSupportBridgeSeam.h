#pragma once
// The shell's support part over the support bridge: the "Support…" items open
// the Support window, and the end of the run ends the chat's transfers.
// Header-only, so that the program links it with the support views and tests
// with their test build.

#include "ui/documents/QMSShellSeams.h"
#include "support/AmbrelSupportBridge.h"

class QMSSupportBridgeSeam : public QMSSupportSeam {
 public:
  void showWindow() override { AmbrelSupportBridge::showWindow(); }
  void qms_terminate() override { AmbrelSupportBridge::stop(); }
};
