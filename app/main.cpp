// Tolvane's entry point: brings the core up and reports where its folders are.

#include <cstdio>

#include "app/QMSLogic.h"
#include "wrenlow/WRLLog.h"
#include "wrenlow/WRLUtility.h"

int main(int argc, char** argv) {
  WRLUtility::WRLMutex();
  WRLLog::shared().InitializeLog(kQMSApplicationName);
  auto& logic = QMSLogic::shared();
  logic.InitializeLogic();

  std::printf("Tolvane launch %lld\n", static_cast<long long>(logic.session()));
  std::printf("  application data: %s\n", logic.base_path().c_str());
  std::printf("  preferences:      %s\n", logic.preference_path().c_str());
  std::printf("  logs:             %s\n", logic.log_path().c_str());
  std::printf("  recordings:       %s\n", logic.midi_path().c_str());
  std::printf("  language:         %s\n", QMSLocalization::qms_getLanguage().c_str());
  return 0;
}
