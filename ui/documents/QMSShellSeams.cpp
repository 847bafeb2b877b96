#include "ui/documents/QMSShellSeams.h"

#include "ui/documents/QMSNoAudioServices.h"
#include "ui/documents/QMSNotBuiltSeams.h"
#include "wrenlow/WRLLog.h"

namespace {

QMSShellSeams& installed() {
  static QMSShellSeams* seams = new QMSShellSeams(QMSShellSeams::notBuiltYet());  // lives for the whole run
  return *seams;
}

// Gives a missing part its stand-in; logs what the part is.
template <typename Seam, typename StandIn>
void check(std::shared_ptr<Seam>& seam, const char* name, std::string& missing) {
  // StandIn is created only for a null pointer. A part that is present but not built is logged and
  // left out of `missing`.
  if (!seam) {
    seam = std::make_shared<StandIn>();
    WRLLog::shared().Log_varlog(1, "Shell hook-up missing: %s (a stand-in that does nothing takes its place)", name);
    // The separator goes before every name but the first: "account", then "account, metronome".
    missing += missing.empty() ? name : std::string(", ") + name;
  } else if (!seam->qms_is_built()) {
    WRLLog::shared().Log_varlog(3, "Not built yet: %s", name);
  }
}

}  // namespace

std::shared_ptr<QMSProjectServices> QMSNotBuiltAudioCoordinator::project_services() {
  return std::make_shared<QMSNoAudioServices>();
}

QMSShellSeams QMSShellSeams::notBuiltYet() {
  QMSShellSeams seams;
  seams.audio = std::make_shared<QMSNotBuiltAudioCoordinator>();
  seams.account = std::make_shared<QMSNotBuiltAccount>();
  seams.support = std::make_shared<QMSNotBuiltSupport>();
  seams.recordings = std::make_shared<QMSNotBuiltRecordings>();
  seams.status_item = std::make_shared<QMSNotBuiltStatusItem>();
  seams.touch_bar = std::make_shared<QMSNotBuiltTouchBar>();
  seams.metronome = std::make_shared<QMSNotBuiltMetronome>();
  seams.interface_scale = std::make_shared<QMSNotBuiltInterfaceScale>();
  return seams;
}

std::string QMSShellSeams::qms_check_hookups() {
  std::string missing;
  check<QMSAudioCoordinatorSeam, QMSNotBuiltAudioCoordinator>(audio, "audio coordinator", missing);
  check<QMSAccountSeam, QMSNotBuiltAccount>(account, "account", missing);
  check<QMSSupportSeam, QMSNotBuiltSupport>(support, "support", missing);
  check<QMSRecordingsSeam, QMSNotBuiltRecordings>(recordings, "recordings", missing);
  check<QMSStatusItemSeam, QMSNotBuiltStatusItem>(status_item, "status item", missing);
  check<QMSTouchBarSeam, QMSNotBuiltTouchBar>(touch_bar, "touch bar", missing);
  check<QMSMetronomeSeam, QMSNotBuiltMetronome>(metronome, "metronome", missing);
  check<QMSInterfaceScaleSeam, QMSNotBuiltInterfaceScale>(interface_scale, "interface scale", missing);
  return missing;
}

const QMSShellSeams& QMSShellSeams::shared() { return installed(); }

// The old set's parts are released here unless someone else still shares them, so do not keep a
// plain reference to a part across this call.
void QMSShellSeams::install(QMSShellSeams seams) { installed() = std::move(seams); }
