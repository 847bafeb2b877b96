// A test update plug-in: counts its starts, and notes whether a start came on
// the main thread, in the environment the test reads.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern "C" __attribute__((visibility("default"))) void ambrel_updater_start() {
  const char* before = std::getenv("AMBREL_UPDATER_STARTS");
  const int starts = (before ? std::atoi(before) : 0) + 1;
  ::setenv("AMBREL_UPDATER_STARTS", std::to_string(starts).c_str(), 1);
  ::setenv("AMBREL_UPDATER_MAIN_THREAD", ::syscall(SYS_gettid) == ::getpid() ? "1" : "0", 1);
}
