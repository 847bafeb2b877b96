#pragma once
// Delivers what later launches hand over to this primary instance, on the main
// thread through Qt's event loop. Every launch is read as its bytes arrive, so
// one that is slow or silent holds up nothing; only whole hand-overs reach the
// handler.

#include <QObject>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace app {

class HandOver;

class HandOverServer : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const std::vector<std::string>& messages)>;
  // `handOver` must be primary and outlive the server.
  HandOverServer(HandOver& handOver, Handler handler, QObject* parent = nullptr);

 private:
  // Reads what is there, hands on the whole hand-overs, and watches the
  // launches still open.
  void serve();

  HandOver& handOver_;
  Handler handler_;
  QSocketNotifier* listening_;
  std::map<int, QSocketNotifier*> peers_;
  QTimer* deadline_;
};

}  // namespace app
