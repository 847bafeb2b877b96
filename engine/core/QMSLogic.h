#pragma once
// The application-wide logic object: launch number, folders, the global event
// center, the preference store, the localisation, the colour palette and the chord controller. Set up once at start-up on
// the main thread, before any document exists; afterwards only read, from any thread.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/QMSColorController.h"
#include "engine/core/QMSConst.h"
#include "engine/core/QMSLocalization.h"
#include "engine/core/QMSPreference.h"
#include "theory/QMSChordController.h"
#include "wrenlow/WRLEventCenter.h"

namespace base {
class UserDefaults;
}

class QMSLogic {
 public:
  // Made on first use (thread-safe); making it does nothing else.
  static QMSLogic& shared();

  // Start-up: launch counter, constants, folders, disk log, global center,
  // preference store, localisation, colour palette, chord tables. Uses the standard user defaults.
  void InitializeLogic();
  // The same with the given user defaults (tests).
  void InitializeLogic(base::UserDefaults& defaults);

  std::int64_t session() const { return my_session; }
  QMSPreference* qms_preference() const { return my_preferences.get(); }
  QMSLocalization* qms_localization() const { return my_localization.get(); }
  QMSColorController* qms_colors() const { return my_colors.get(); }
  QMSChordController* qms_chord() const { return my_chord_controller.get(); }
  const std::shared_ptr<WRLEventCenter>& qms_notification_center() const { return my_global_notification_center; }
  const std::string& midi_path() const { return my_midi_path; }
  const std::string& base_path() const { return my_base_path; }
  const std::string& preference_path() const { return my_preference_path; }
  const std::string& log_path() const { return my_log_path; }

  // The folder `name` inside `parent`, created with its missing parents. A failure
  // is reported ("Cannot create folder" and the path); the path is returned anyway.
  std::string qms_add_dir_to_dir(const std::string& name, const std::string& parent) const;

 private:
  void qms_initialize_paths();

  std::int64_t my_session = 0;
  std::unique_ptr<QMSConst> my_const;
  std::shared_ptr<QMSLocalization> my_localization;
  std::shared_ptr<WRLEventCenter> my_global_notification_center;
  std::unique_ptr<QMSPreference> my_preferences;
  std::unique_ptr<QMSColorController> my_colors;
  std::unique_ptr<QMSChordController> my_chord_controller;
  std::string my_base_path, my_preference_path, my_log_path, my_midi_path;
};
