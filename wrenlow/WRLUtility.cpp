/*
 * Backs the shared helpers that need no template: the process-wide lock, hops to the main thread,
 * timer set-up and teardown, and trimming.
 */
#include "wrenlow/WRLUtility.h"

#include <cctype>

#include "platform/base/MainQueue.h"

std::recursive_mutex& WRLUtility::WRLMutex() {
  // Never deleted, so code running during static destruction can still lock it.
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

// On the main thread the block has finished when the call returns; from another thread it may not
// have started.
void KJ_MainThread(std::function<void()> block) {
  if (base::MainQueue::isMainThread()) block();
  else base::MainQueue::shared().async(std::move(block));
}

void KJ_MainThreadWait(std::function<void()> block) { base::MainQueue::shared().sync(std::move(block)); }

std::shared_ptr<base::DispatchTimer> kj_createDispatchTimer_leeway_queue_block(std::chrono::nanoseconds interval,
                                                                               std::chrono::nanoseconds leeway,
                                                                               base::Queue& queue,
                                                                               std::function<void()> block) {
  auto timer = std::make_shared<base::DispatchTimer>(queue, interval, leeway, std::move(block));
  timer->start();
  return timer;
}

void kj_cancelTimer(std::shared_ptr<base::DispatchTimer>& timer) {
  // Cancelling twice through the same pointer is harmless, as the first call leaves it null.
  if (!timer) return;
  timer->cancel();
  timer.reset();
}

// Narrows [b, e) from both ends: " a b " gives b = 1 and e = 4, hence "a b"; all-blank text gives
// an empty string. The casts are needed because isspace is undefined for negative char values.
std::string kj_trim(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}
