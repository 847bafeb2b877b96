#include "ui/QMSTopBarCoordinator.h"

namespace {

std::shared_ptr<QMSTopBarCoordinator>& installed() {
  // The holder is never deleted, so it stays usable during static destruction at exit.
  static auto* coordinator = new std::shared_ptr<QMSTopBarCoordinator>(std::make_shared<QMSTopBarCoordinator>());
  return *coordinator;
}

}  // namespace

QMSTopBarCoordinator& QMSTopBarCoordinator::shared() { return *installed(); }

void QMSTopBarCoordinator::install(std::shared_ptr<QMSTopBarCoordinator> coordinator) {
  installed() = coordinator ? std::move(coordinator) : std::make_shared<QMSTopBarCoordinator>();
}
