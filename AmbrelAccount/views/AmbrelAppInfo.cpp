/*
 * Collects the program's names, versions and notice afresh on each call to current(), unless an
 * override is set, and turns them into the name and version line to show.
 */
#include "AmbrelAccount/views/AmbrelAppInfo.h"

#include <QGuiApplication>
#include <optional>

#include "AmbrelAccount/AmbrelSettings.h"

namespace {
std::optional<AmbrelAppInfo>& overridden() {
  static std::optional<AmbrelAppInfo> info;
  return info;
}
}  // namespace

AmbrelAppInfo AmbrelAppInfo::current() {
  if (overridden()) return *overridden();
  AmbrelAppInfo info;
  // Without an application both names stay empty, and appName() falls through to its last choice.
  if (QCoreApplication::instance()) {
    info.displayName = QGuiApplication::applicationDisplayName().toStdString();
    info.name = QCoreApplication::applicationName().toStdString();
  }
  info.shortVersion = AmbrelSettings::appVersion;
  info.buildVersion = AmbrelSettings::buildVersion;
  info.copyright = std::string("Copyright \xc2\xa9 ") + AmbrelSettings::legalName;
  return info;
}

// The value is copied, so the caller's struct may go afterwards.
void AmbrelAppInfo::override(const AmbrelAppInfo* info) {
  if (info)
    overridden() = *info;
  else
    overridden().reset();
}

std::string AmbrelAppInfo::appName() const {
  if (!displayName.empty()) return displayName;
  if (!name.empty()) return name;
  return "Tolvane";
}

std::string AmbrelAppInfo::versionLine() const {
  std::string line = "Version " + shortVersion;
  if (!buildVersion.empty()) line += " (" + buildVersion + ")";
  return line;
}
