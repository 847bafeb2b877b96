#pragma once
// An object that answers named actions (menu commands). A menu item either names
// its target or leaves it to the responder chain of the application: the key
// window, its controller, its document, the document controller, the delegate.
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace app {

class MenuItem;

class Responder {
 public:
  using Action = std::function<void(MenuItem* sender)>;

  Responder();
  virtual ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Registers (or replaces) the handler of an action.
  void addAction(const std::string& action, Action handler);
  void removeAction(const std::string& action);

  virtual bool respondsToAction(const std::string& action) const;
  // Runs the action; false when this responder does not know it.
  virtual bool performAction(const std::string& action, MenuItem* sender);
  // Called before a menu shows and before a key equivalent fires; may change the
  // item's title and state. False disables the item.
  virtual bool validateMenuItem(MenuItem& item) { return true; }

  // Turns false when the responder is destroyed: items hold their targets weakly.
  std::weak_ptr<void> lifetime() const { return alive_; }

 private:
  std::map<std::string, Action> actions_;
  std::shared_ptr<void> alive_;
};

}  // namespace app
