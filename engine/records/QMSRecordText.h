#pragma once
// User-visible texts of the records (pseudo-device names, slot names), looked
// up by their English text. The records sit below the application core, so the
// core installs its lookup at start-up; until then the English text is used.
// Safe from any thread.

#include <functional>
#include <string>

class QMSRecordText {
 public:
  using Lookup = std::function<std::string(const std::string& english)>;

  // Installs the lookup (null restores the English texts).
  static void qms_set_lookup(Lookup lookup);
  // The text shown for `english`.
  static std::string qms_text(const std::string& english);
};
