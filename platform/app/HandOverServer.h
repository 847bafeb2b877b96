#pragma once
// Delivers what later launches hand over to this primary instance, on the main
// thread through Qt's event loop.

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace app {

class HandOver;

class HandOverServer : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const std::vector<std::string>& messages)>;
  // `handOver` must be primary and outlive the server.
  HandOverServer(HandOver& handOver, Handler handler, QObject* parent = nullptr);

 private:
  HandOver& handOver_;
  Handler handler_;
  QSocketNotifier* notifier_;
};

}  // namespace app
