#pragma once
// What the application tells its delegate. Main thread only.

#include <string>
#include <vector>

#include "platform/app/Responder.h"

namespace app {

class ApplicationDelegate : public Responder {
 public:
  // Before the event loop runs; documents are not open yet.
  virtual void applicationWillFinishLaunching() {}
  // The event loop is about to run; documents named on the command line are open.
  virtual void applicationDidFinishLaunching() {}
  virtual void applicationWillTerminate() {}
  // A URL handed over by another launch (or given on the command line).
  virtual void openURL(const std::string& url) {}
};

}  // namespace app
