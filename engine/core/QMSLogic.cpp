/*
 * Brings up the application-wide services in a fixed order and owns them for the rest of the run.
 * Folders come first because the disk log and the preference store are given paths inside them,
 * and the localisation exists before the record texts are pointed at it. The accessors for the
 * services return null or empty pointers until InitializeLogic has reached the matching step.
 */
#include "engine/core/QMSLogic.h"

#include <cstdlib>

#include "engine/records/QMSRecordText.h"
#include "platform/base/FileManager.h"
#include "platform/base/Folders.h"
#include "platform/base/UserDefaults.h"
#include "wrenlow/WRLLog.h"

namespace {
constexpr char kLaunchCounterKey[] = "_midi_session_";
}

QMSLogic& QMSLogic::shared() {
  static QMSLogic* logic = new QMSLogic;  // lives for the whole run
  return *logic;
}

void QMSLogic::InitializeLogic() { InitializeLogic(base::UserDefaults::standard()); }

void QMSLogic::InitializeLogic(base::UserDefaults& defaults) {
  // Counted and stored before the rest of start-up, so a launch that fails further on has already
  // used its number.
  my_session = defaults.integer(kLaunchCounterKey) + 1;
  defaults.set(kLaunchCounterKey, my_session);
  defaults.synchronize();

  my_const = std::make_unique<QMSConst>();
  my_const->InitializeConst();
  // Another range of levels (1 to 5), for tests and debugging.
  if (const char* asked = std::getenv("TOLVANE_LOG_LEVEL"); asked && std::atoi(asked) >= 1 && std::atoi(asked) <= 5)
    WRLLog::shared().setLoglevel(std::atoi(asked));

  // Must come before the disk log and the preference store, which use my_log_path and
  // my_preference_path.
  qms_initialize_paths();
  WRLLog::shared().wl_enable_disk_logs(my_log_path);

  my_global_notification_center = WRLEventCenter::WLNotificationCenter(kQMSGlobalCenterName);

  my_preferences = std::make_unique<QMSPreference>();
  my_preferences->InitializePreference(my_preference_path);

  // Shared, because the lookup function below keeps its own reference and may outlive this member.
  my_localization = std::make_shared<QMSLocalization>();
  my_localization->InitializeLocalization();
  // The records below the core show their texts in the same language.
  QMSRecordText::qms_set_lookup([localization = my_localization](const std::string& english) {
    return localization->text(english);
  });

  my_colors = std::make_unique<QMSColorController>();
  my_colors->InitializeColors();

  my_chord_controller = std::make_unique<QMSChordController>();
  my_chord_controller->InitializeChords();
}

void QMSLogic::qms_initialize_paths() {
  // The base folder must be known first, since the preference and log folders are made inside it.
  my_base_path = qms_add_dir_to_dir(kQMSApplicationName, base::dataFolder());
  // Level 4 is above the default limit of 3, so this line shows only when TOLVANE_LOG_LEVEL is 4
  // or 5.
  WRLLog::shared().Log_varlog(4, "base_path %s", my_base_path.c_str());
  my_preference_path = qms_add_dir_to_dir("Preference", my_base_path);
  my_log_path = qms_add_dir_to_dir("Logs", my_base_path);
  my_midi_path = qms_add_dir_to_dir(kQMSApplicationName, base::musicFolder());
}

std::string QMSLogic::qms_add_dir_to_dir(const std::string& name, const std::string& parent) const {
  const std::string path = base::appendPathComponent(parent, name);
  std::string reason;
  if (!base::createDirectory(path, true, &reason)) {
    // During start-up the folders are made before the localisation exists, so the title is then in
    // English.
    const std::string title = my_localization ? my_localization->text("Cannot create folder") : "Cannot create folder";
    auto& log = WRLLog::shared();
    log.wl_post_error(log.wl_error_desc(2, "%s %s", title.c_str(), path.c_str()));
  }
  return path;
}
