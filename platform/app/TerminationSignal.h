#pragma once
// Turns the signals that end a session (SIGTERM from the desktop or a service
// manager, SIGHUP when the terminal goes, SIGINT from Ctrl+C) into a call on the
// main thread through Qt's loop. The signal handler only writes the signal's
// number to a pipe. The first signal of a kind is delivered here; a second one
// of the same kind ends the process as before, so a run stuck in its clean-up
// can still be stopped. One at a time; main thread only.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace app {

class TerminationSignal : public QObject {
  Q_OBJECT
 public:
  explicit TerminationSignal(std::function<void(int signal)> handler, QObject* parent = nullptr);
  // The signals' previous handling comes back.
  ~TerminationSignal() override;
  TerminationSignal(const TerminationSignal&) = delete;
  TerminationSignal& operator=(const TerminationSignal&) = delete;

  // False when the pipe could not be made: the signals keep their handling.
  bool isInstalled() const { return notifier_ != nullptr; }

 private:
  void readSignals();

  std::function<void(int)> handler_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace app
