#pragma once
// The global concurrent queues: one pool of worker threads serves every priority.
// Tasks may run at the same time on different workers.

#include "platform/base/Queue.h"

namespace base {

// The queue of a priority. Lives for the whole run.
Queue& globalQueue(Priority priority = Priority::Default);

}  // namespace base
