#pragma once
// What the account windows say about the running program: its names, its
// versions and its notice text. One rule picks the name everywhere (header
// band, About window, support): the display name, else the name, else
// "Tolvane". Main thread.

#include <string>

struct AmbrelAppInfo {
  std::string displayName;
  std::string name;
  std::string shortVersion;
  std::string buildVersion;
  std::string copyright;

  // The program's own: Qt's application display name and name, the build's
  // version and number, and the notice with the company's legal name.
  static AmbrelAppInfo current();
  // Tests show other programs; none restores the program's own.
  static void override(const AmbrelAppInfo* info);

  std::string appName() const;
  // "Version 1.2", with " (345)" when a build number is set.
  std::string versionLine() const;
};
