/*
 * Turns socket readiness and one timer into calls of the handler, so the event loop never blocks
 * on a launch. The listening socket, each open connection and the deadline timer all lead to the
 * same slot. A pass polls the hand-over object, passes on completed hand-overs, then matches its
 * notifiers and timer to the connections still open.
 */
#include "platform/app/HandOverServer.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "platform/app/HandOver.h"

namespace app {

HandOverServer::HandOverServer(HandOver& handOver, Handler handler, QObject* parent)
    : QObject(parent),
      handOver_(handOver),
      handler_(std::move(handler)),
      listening_(new QSocketNotifier(handOver.listeningSocket(), QSocketNotifier::Read, this)),
      deadline_(new QTimer(this)) {
  // Single-shot because each pass of serve() sets it anew for the deadline then nearest. A timeout
  // runs the same pass, and its poll() drops the launches whose time is up.
  deadline_->setSingleShot(true);
  connect(listening_, &QSocketNotifier::activated, this, &HandOverServer::serve);
  connect(deadline_, &QTimer::timeout, this, &HandOverServer::serve);
}

void HandOverServer::serve() {
  for (const auto& messages : handOver_.poll())
    if (handler_) handler_(messages);

  // Asked only after poll(), which opens and closes connections.
  const std::vector<int> open = handOver_.peerSockets();
  for (auto it = peers_.begin(); it != peers_.end();) {
    if (std::find(open.begin(), open.end(), it->first) == open.end()) {
      // Closed already: the notifier must not outlive its descriptor's meaning.
      it->second->setEnabled(false);
      // Deferred because this pass may have been started by this very notifier's signal.
      it->second->deleteLater();
      it = peers_.erase(it);
    } else {
      ++it;
    }
  }
  for (int fd : open) {
    if (peers_.count(fd)) continue;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &HandOverServer::serve);
    peers_[fd] = notifier;
  }
  if (const auto next = handOver_.nextPeerDeadline()) {
    // Rounded up so that the timer does not fire before the deadline: 0.4 ms left becomes 1 ms,
    // where truncation would give 0 and wake the loop too early. A deadline already past gives a
    // negative count, raised to 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
    deadline_->start(std::max<int>(0, static_cast<int>(left.count())));
  } else {
    deadline_->stop();
  }
}

}  // namespace app
