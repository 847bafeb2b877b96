#pragma once
// Puts the application's preferences back, in memory and on disk, as they were
// when it was made: the tests after one that changes them in the same process
// start from the same store.

#include <string>
#include <utility>
#include <vector>

#include "engine/core/QMSLogic.h"
#include "engine/core/QMSPreference.h"

namespace testsupport {

class SavedPreferences {
 public:
  // Make it once the logic object is initialised.
  SavedPreferences() {
    if (auto* store = QMSLogic::shared().qms_preference())
      for (const char* key : {PREF_SAMPLE_RATE, PREF_BUFFER_SIZE, PREF_VIRTUAL_MIDI, PREF_NOTE_VELOCITY,
                              PREF_NOTE_TRANSPOSE, WL_ARR_PREF_MIDI_CLOCK_DEVICES})
        saved_.emplace_back(key, store->wrl_get_obj(key));
  }
  ~SavedPreferences() {
    auto* store = QMSLogic::shared().qms_preference();
    if (!store) return;
    for (const auto& [key, value] : saved_)
      if (store->wrl_get_obj(key) != value) store->wrl_set_key_obj(key, value);
    store->wrl_synchronize();
  }
  SavedPreferences(const SavedPreferences&) = delete;
  SavedPreferences& operator=(const SavedPreferences&) = delete;

 private:
  std::vector<std::pair<std::string, base::Value>> saved_;
};

}  // namespace testsupport
