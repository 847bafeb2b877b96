/*
 * Gathers the descriptive values of a support report and turns them, with one message, into HTTP
 * headers and a JSON body. The system and model helpers read the machine and leave the formatting
 * to `osOf` and `modelOf`, which depend on their arguments alone and so can be tried with any
 * input.
 */
#include "support/AmbrelSupportReport.h"

#include <sys/utsname.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/AmbrelSupportMessage.h"

using nlohmann::json;

namespace {

// Invalid UTF-8 sequences become U+FFFD.
std::string validUtf8(const std::string& bytes) {
  // Writes the bytes as a JSON string with replacement switched on, then parses that string to get
  // the repaired text.
  return json::parse(json(bytes).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
}

// A file that cannot be opened gives an empty line, which `modelOf` takes as no name.
std::string firstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

std::string AmbrelSupportReport::versionOf(const std::string& shortVersion, const std::string& build) {
  // A missing part becomes a question mark: "1.4" with no build gives "1.4 (?)".
  return (shortVersion.empty() ? "?" : shortVersion) + " (" + (build.empty() ? "?" : build) + ")";
}

// Reads up to three leading numbers and stops at the first character that does not fit.
// "6.8.0-45-generic" gives "Linux 6.8", as a zero third part is left out, "5.15.133" gives "Linux
// 5.15.133", and an empty release gives "Linux 0.0".
std::string AmbrelSupportReport::osOf(const std::string& kernelRelease) {
  long parts[3] = {0, 0, 0};
  const char* p = kernelRelease.c_str();
  for (int i = 0; i < 3 && *p >= '0' && *p <= '9'; ++i) {
    long value = 0;
    while (*p >= '0' && *p <= '9') {
      // Stops adding digits once the value has six, so a long run cannot overflow; the remaining
      // digits are still skipped.
      if (value < 100000) value = value * 10 + (*p - '0');
      ++p;
    }
    parts[i] = value;
    if (*p != '.') break;
    ++p;
  }
  std::string os = "Linux " + std::to_string(parts[0]) + "." + std::to_string(parts[1]);
  if (parts[2] > 0) os += "." + std::to_string(parts[2]);
  return os;
}

std::string AmbrelSupportReport::runningOs() {
  struct utsname names {};
  return osOf(::uname(&names) == 0 ? names.release : "");
}

std::string AmbrelSupportReport::modelOf(const std::string& dmiProductName, const std::string& machine) {
  if (!dmiProductName.empty()) return validUtf8(dmiProductName);
  if (!machine.empty()) return validUtf8(machine);
  return "unknown";
}

const std::string& AmbrelSupportReport::machineModel() {
  // Worked out on the first call and kept, so the file is read once per run.
  static const std::string model = [] {
    struct utsname names {};
    std::string machine;
    // The length is bounded by the field's size, in case the name fills it without a closing zero.
    if (::uname(&names) == 0) machine.assign(names.machine, strnlen(names.machine, sizeof names.machine));
    return modelOf(firstLine("/sys/class/dmi/id/product_name"), machine);
  }();
  return model;
}

std::map<std::string, std::string> AmbrelSupportReport::headers(const std::string& ingestKey) const {
  return {{"Content-Type", "application/json"},
          {"X-Api-Key", ingestKey},
          {"X-Device-Id", deviceId},
          {"X-Bundle", bundleId}};
}

std::optional<std::string> AmbrelSupportReport::body(const AmbrelSupportMessage& message) const {
  json context = {{"source", "support-chat"}, {"appName", appName}, {"version", version}, {"os", os},
                  {"device", deviceModel},    {"platform", platform}, {"channel", channel}};
  // The key is left out, not sent as null, when there is no email.
  if (accountEmail) context["email"] = *accountEmail;
  const json report = {{"type", "feedback"},
                       {"app", appName},
                       {"bundle", bundleId},
                       {"version", version},
                       {"os", os},
                       {"build_type", buildType},
                       {"message", message.text},
                       {"ts", static_cast<std::int64_t>(message.id)},
                       {"context", std::move(context)},
                       {"images", json::array()}};
  // `dump` throws on text that is not valid UTF-8, the message's own included; the caller then
  // gets none.
  try {
    return report.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}
