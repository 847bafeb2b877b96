#include "platform/app/HandOverServer.h"

#include <QSocketNotifier>

#include "platform/app/HandOver.h"

namespace app {

HandOverServer::HandOverServer(HandOver& handOver, Handler handler, QObject* parent)
    : QObject(parent),
      handOver_(handOver),
      handler_(std::move(handler)),
      notifier_(new QSocketNotifier(handOver.listeningSocket(), QSocketNotifier::Read, this)) {
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    // Every waiting launch at once; the socket is non-blocking.
    while (auto messages = handOver_.acceptMessages())
      if (handler_) handler_(*messages);
  });
}

}  // namespace app
