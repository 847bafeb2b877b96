/*
 * Turns a platform status into readable text and keeps it as the error of one operation's result.
 * A non-zero status replaces the whole error text, earlier comments included, so the status is set
 * before comments are added.
 */
#include "engine/records/QMSAudioResult.h"

void QMSAudioResult::setQms_status(std::int32_t status) {
  my_status = status;
  if (status != 0) my_error = WRLLog::shared().wl_error_desc(5, "%s", qms_ErrorMessage(status).c_str());
}

void QMSAudioResult::qms_add_error_comment(const std::string& comment) {
  const std::string old = my_error ? my_error->message : std::string();
  // With no error yet the old text is empty, so the new text begins with the space.
  my_error = WRLLog::shared().wl_error_desc(5, "%s %s", old.c_str(), comment.c_str());
}

std::any QMSAudioResult::qms_object() const {
  std::lock_guard lock(mutex_);
  return my_object;
}

void QMSAudioResult::setQms_object(std::any object) {
  std::lock_guard lock(mutex_);
  my_object = std::move(object);
}

std::string QMSAudioResult::qms_ErrorMessage(std::int32_t status) {
  if (status == 0) return {};
  const auto bits = static_cast<std::uint32_t>(status);
  std::string code;
  // Highest byte first: 0x666d743f gives 'fmt?'. For -10879 (0xffffd581) the first byte, 0xff, is
  // not printable, so the decimal number is returned.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<unsigned char>((bits >> shift) & 0xff);
    if (c < 0x20 || c > 0x7e) return std::to_string(status);
    code.push_back(static_cast<char>(c));
  }
  return "'" + code + "'";
}

bool QMSAudioResult::qms_printErrorMessage_withStatus(const std::string& message, std::int32_t status) {
  if (status == 0) return false;
  WRLLog::shared().Log_varlog(2, "*** %s error: %s", message.c_str(), qms_ErrorMessage(status).c_str());
  return true;
}
