/*
 * Runs one thread that compares successive card lists and calls the handler when they differ.
 * Lists are read and the handler is called with the mutex released, so stop can set its flag
 * meanwhile and then wait in join.
 */
#include "platform/audio/AlsaCardPoller.h"

#include <alsa/asoundlib.h>

namespace audio {

AlsaCardPoller::AlsaCardPoller(CardLister lister, std::chrono::milliseconds interval)
    : lister_(lister ? std::move(lister) : CardLister(systemCards)), interval_(interval) {}

AlsaCardPoller::~AlsaCardPoller() { stop(); }

std::vector<std::string> AlsaCardPoller::systemCards() {
  std::vector<std::string> cards;
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    char* id = nullptr;
    // The card's id tells a different card plugged in under a freed number.
    const std::string name = snd_card_get_name(card, &id) == 0 && id ? id : "";
    free(id);
    cards.push_back(std::to_string(card) + ":" + name);
  }
  return cards;
}

void AlsaCardPoller::start(std::function<void()> onChange) {
  onChange_ = std::move(onChange);
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void AlsaCardPoller::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The thread is not joinable before start or after an earlier stop, so such calls just return.
  if (thread_.joinable()) thread_.join();
}

void AlsaCardPoller::run() {
  // The first list is the baseline and is not reported.
  std::vector<std::string> last = lister_();
  std::unique_lock lock(mutex_);
  // The predicate catches a stop made between two waits, when its notification found nobody
  // waiting.
  while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
    lock.unlock();
    std::vector<std::string> now = lister_();
    if (now != last) {
      last = std::move(now);
      onChange_();
    }
    lock.lock();
  }
}

}  // namespace audio
