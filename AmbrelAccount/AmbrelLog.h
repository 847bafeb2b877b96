#pragma once
// The account service's log: lines go to standard error (which the desktop
// session's journal keeps) under the service's subsystem name and a category:
// "keychain" for the service's own lines, "updates" for the update loader's.
// Information (the normal course of things) goes to the program's log at its
// information level instead, under the same name and category.
// Lines never hold a token, a code, a verifier or a return address.

#include <functional>
#include <string>

class AmbrelLog {
 public:
  enum class Level { Info, Default, Error };
  static void write(Level level, const std::string& line, const char* category = "keychain");
  // Also receives every line (tests). Main thread, like the service.
  static void setObserver(std::function<void(Level, const std::string&)> observer);
};
