#pragma once
// What one support report says about the program and the machine, and the
// report itself: the headers and the JSON body posted for one message.

#include <map>
#include <optional>
#include <string>

struct AmbrelSupportMessage;

struct AmbrelSupportReport {
  // The descriptive values; the program's own come from `standard()`.
  std::string appName = "Tolvane";
  std::string bundleId = "org.tolvane.Tolvane";
  std::string version;      // "0.1.0 (build)", a missing part written "?"
  std::string os;           // "Linux 6.1" or "Linux 6.1.5"
  std::string deviceModel;  // the machine's product name, else its architecture, else "unknown"
  std::string buildType = "release";
  std::string platform;     // the account client's platform word
  std::string channel;      // the account service's distribution channel
  std::optional<std::string> accountEmail;  // only when signed in with a non-empty email
  std::string deviceId;     // the support device identifier

  static std::string versionOf(const std::string& shortVersion, const std::string& build);
  // "Linux " and the kernel's major and minor numbers, then "." and the patch only when it is not 0.
  static std::string osOf(const std::string& kernelRelease);
  static std::string runningOs();
  // Computed once per run; safe against concurrent first use.
  static const std::string& machineModel();
  // The model from the DMI product name and the uname machine field (either may be empty).
  static std::string modelOf(const std::string& dmiProductName, const std::string& machine);

  std::map<std::string, std::string> headers(const std::string& ingestKey) const;
  // The JSON body for the message; none when a text cannot be written as JSON.
  std::optional<std::string> body(const AmbrelSupportMessage& message) const;
};
