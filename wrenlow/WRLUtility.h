#pragma once
// Framework helpers: collection helpers (kj_*), main-thread hops and timers.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/DispatchTimer.h"
#include "platform/base/Queue.h"

struct WRLUtility {
  // The framework's process-wide lock; the first call creates it.
  static std::recursive_mutex& WRLMutex();
};

// Runs the block on the main thread: at once when already there, else queued.
void KJ_MainThread(std::function<void()> block);
// Runs the block on the main thread and waits for it (at once when already there).
void KJ_MainThreadWait(std::function<void()> block);

// A started repeating timer on the queue; keep the pointer, cancel with kj_cancelTimer.
std::shared_ptr<base::DispatchTimer> kj_createDispatchTimer_leeway_queue_block(std::chrono::nanoseconds interval,
                                                                               std::chrono::nanoseconds leeway,
                                                                               base::Queue& queue,
                                                                               std::function<void()> block);
// Cancels synchronously (no fire after it returns) and lets the timer go.
void kj_cancelTimer(std::shared_ptr<base::DispatchTimer>& timer);

template <class T, class F>
void kj_execute(const std::vector<T>& v, F f) {
  for (const auto& x : v) f(x);
}
template <class T, class F>
std::vector<T> kj_filter(const std::vector<T>& v, F keep) {
  std::vector<T> out;
  std::copy_if(v.begin(), v.end(), std::back_inserter(out), keep);
  return out;
}
template <class T, class F>
auto kj_map(const std::vector<T>& v, F f) {
  std::vector<std::decay_t<decltype(f(v.front()))>> out;
  out.reserve(v.size());
  for (const auto& x : v) out.push_back(f(x));
  return out;
}
// The elements of `a` that are not in `b`.
template <class T>
std::vector<T> kj_minus(const std::vector<T>& a, const std::vector<T>& b) {
  return kj_filter(a, [&](const T& x) { return std::find(b.begin(), b.end(), x) == b.end(); });
}
template <class T>
std::vector<T> kj_mutable(const std::vector<T>& v) {
  return v;
}
template <class T, class K>
std::vector<T> kj_sort(std::vector<T> v, K key) {
  std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
  return v;
}
template <class T, class K>
std::vector<T> kj_sort_desc(std::vector<T> v, K key) {
  std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(b) < key(a); });
  return v;
}
// First occurrences kept, in order.
template <class T>
std::vector<T> kj_unique(const std::vector<T>& v) {
  std::vector<T> out;
  for (const auto& x : v)
    if (std::find(out.begin(), out.end(), x) == out.end()) out.push_back(x);
  return out;
}
template <class T, class K>
auto kj_groupByKeyPath(const std::vector<T>& v, K key) {
  std::map<std::decay_t<decltype(key(v.front()))>, std::vector<T>> out;
  for (const auto& x : v) out[key(x)].push_back(x);
  return out;
}
template <class T>
std::vector<T> kj_reversedArray(std::vector<T> v) {
  std::reverse(v.begin(), v.end());
  return v;
}
// Leading and trailing white space removed.
std::string kj_trim(const std::string& text);
