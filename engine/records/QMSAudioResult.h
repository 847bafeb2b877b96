#pragma once
// The result of one audio operation: the platform status (0 is success), the
// value on success, and an error whose text is the status text plus the
// comments added along the way. Made per call; not shared between threads
// except through the object accessors, which are safe from any thread.
// Threads: the one rule for records, in QMSObject.h.

#include <any>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "engine/records/QMSObject.h"
#include "wrenlow/WRLLog.h"

class QMSAudioResult : public QMSObject {
 public:
  std::int32_t qms_status() const { return my_status; }
  // A non-zero status also makes the error (its text is the status text).
  void setQms_status(std::int32_t status);
  const std::optional<WRLError>& qms_error() const { return my_error; }
  void setQms_error(WRLError error) { my_error = std::move(error); }
  // Appends " comment" to the error's text; callers comment only failed results.
  void qms_add_error_comment(const std::string& comment);

  std::any qms_object() const;
  void setQms_object(std::any object);

  // A status as text: its four bytes between single quotes when all are
  // printable ("'fmt?'"), else the decimal number ("-10879"). Empty for 0.
  static std::string qms_ErrorMessage(std::int32_t status);
  // Logs "*** message error: status text" at level 2 and answers true for a
  // non-zero status; answers false and logs nothing for 0.
  static bool qms_printErrorMessage_withStatus(const std::string& message, std::int32_t status);

 private:
  std::int32_t my_status = 0;
  std::optional<WRLError> my_error;
  mutable std::mutex mutex_;
  std::any my_object;
};
