#include "platform/base/DiskQueue.h"

namespace base {

SerialQueue& diskQueue() {
  // Never destroyed: writes asked for during static teardown still find it.
  static SerialQueue* queue = new SerialQueue("disk", Priority::Utility);
  return *queue;
}

}  // namespace base
