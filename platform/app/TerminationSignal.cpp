/*
 * Carries a signal from handler context into Qt's event loop through a pipe: onSignal writes the
 * number as one byte, the notifier wakes the loop, and readSignals drains the pipe, calling the
 * handler per byte. The pipe and the saved handling are file-wide because a signal handler gets no
 * object pointer.
 */
#include "platform/app/TerminationSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

namespace app {
namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGHUP, SIGINT};
int gPipe[2] = {-1, -1};
struct sigaction gPrevious[kSignals.size()];

// Async-signal-safe: one write to a non-blocking pipe.
void onSignal(int signal) {
  // write may change errno, which the interrupted code could be about to read.
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignal::TerminationSignal(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
  // An open read end means another instance is installed; this one then stays without a notifier,
  // and its destructor restores and closes nothing.
  if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { readSignals(); });
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The handling goes back to the default as the signal arrives: a second
    // one ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(kSignals[i], &action, &gPrevious[i]);
  }
}

TerminationSignal::~TerminationSignal() {
  if (!notifier_) return;
  // The old handling returns first, so no new signal enters onSignal once the pipe is closed.
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  delete notifier_;
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void TerminationSignal::readSignals() {
  unsigned char byte = 0;
  while (::read(gPipe[0], &byte, 1) == 1)
    if (handler_) handler_(byte);
}

}  // namespace app
