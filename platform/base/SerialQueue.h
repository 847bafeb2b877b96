#pragma once
// A named serial queue backed by one worker thread. Tasks run one at a time in
// the order they were queued. The destructor runs what is queued, then joins.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/Queue.h"

namespace base {

class SerialQueue final : public Queue {
 public:
  explicit SerialQueue(std::string name, Priority priority = Priority::Default);
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(Task task) override;
  void sync(Task task) override;
  bool isCurrent() const override;

  const std::string& name() const { return name_; }

 private:
  struct State;
  static void run(State& state);

  std::string name_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace base
