#pragma once
// The one serial queue that writes files the program keeps (documents' packages,
// user defaults, preferences), so the main thread only prepares the bytes, and
// writes to one file land in the order they were asked for. Lives for the whole
// run.

#include "platform/base/SerialQueue.h"

namespace base {

SerialQueue& diskQueue();

}  // namespace base
