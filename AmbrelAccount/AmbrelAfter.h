#pragma once
// A one-off pause on the main queue, so the service waits without blocking it.

#include <chrono>
#include <functional>

// Runs `task` once on the main queue after `pause`. The returned function,
// called on the main thread, cancels it if it has not run yet.
std::function<void()> ambrelAfter(std::chrono::milliseconds pause, std::function<void()> task);
