#pragma once
// A plug-in's own X11 window, made as a child of a window of ours. The UI sets
// the plug-in's parameters through its unit; the host keeps the UI told of
// the parameter and meter values. Main thread only (the UI draws there); the
// unit must outlive its UI.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace units::lv2 {

class Lv2Unit;

class Lv2UiHost {
 public:
  // Whether the plug-in has an X11 UI.
  static bool hasX11Ui(const Lv2Unit& unit);
  // Makes the UI inside the X11 window `parentWindow`. Null on failure, with
  // the reason in `error`.
  static std::unique_ptr<Lv2UiHost> make(Lv2Unit& unit, unsigned long parentWindow, std::string* error);
  ~Lv2UiHost();
  Lv2UiHost(const Lv2UiHost&) = delete;
  Lv2UiHost& operator=(const Lv2UiHost&) = delete;

  // The UI's own X11 window.
  unsigned long window() const;
  // The size the UI asked for; 0 by 0 until it says.
  int width() const;
  int height() const;
  // Told when the UI asks for another size.
  void setResizeHandler(std::function<void(int width, int height)> handler);

  // About 30 times a second: sends changed values to the UI and lets it run.
  // False once the UI asked to be closed.
  bool idle();

  struct Impl;

 private:
  explicit Lv2UiHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace units::lv2
