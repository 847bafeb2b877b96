#pragma once
// The test back end of the key monitor: key events are handed in by the test
// and the characters of each key are set by it. Qt-free. Main thread only.

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/app/KeyMonitor.h"

namespace app {

class InProcessKeyMonitor : public KeyMonitor {
 public:
  Token addLocalMonitorForKeyEvents(Handler handler) override {
    handlers_.emplace_back(next_, std::move(handler));
    return next_++;
  }
  void removeMonitor(Token token) override {
    std::erase_if(handlers_, [token](const auto& entry) { return entry.first == token; });
  }
  std::optional<std::string> charactersForKeyCode(std::uint16_t keyCode) override {
    const auto found = characters_.find(keyCode);
    return found == characters_.end() ? std::nullopt : found->second;
  }

  void setCharacters(std::uint16_t keyCode, std::optional<std::string> characters) {
    characters_[keyCode] = std::move(characters);
  }

  // Hands the event to every monitor, in the order they were added; a monitor
  // removed by an earlier one is not called.
  void deliver(const KeyEvent& event) {
    const auto handlers = handlers_;
    for (const auto& [token, handler] : handlers)
      if (std::any_of(handlers_.begin(), handlers_.end(), [token](const auto& entry) { return entry.first == token; }))
        handler(event);
  }
  std::size_t monitorCount() const { return handlers_.size(); }

 private:
  std::vector<std::pair<Token, Handler>> handlers_;
  std::map<std::uint16_t, std::optional<std::string>> characters_;
  Token next_ = 1;
};

}  // namespace app
